// The report package: four files that share one base path, one file per report table, in the
// order in which they are imported. Extensions are always written in upper case.
#pragma once

#include <QLatin1StringView>
#include <QString>

#include <array>

namespace state {

struct PackageFile {
    QLatin1StringView extension;  // appended to the package base
    QLatin1StringView table;      // the report table its rows belong to
};

inline constexpr std::array<PackageFile, 4> kPackageFiles{{
    {QLatin1StringView(".RDA"), QLatin1StringView("report_index")},
    {QLatin1StringView(".RDB"), QLatin1StringView("report_info")},
    {QLatin1StringView(".RDC"), QLatin1StringView("report_format")},
    {QLatin1StringView(".RDD"), QLatin1StringView("report_data")},
}};

// The package the upgrade imports, beside the program, and the category it goes into.
inline const QString kUpgradePackageName = QStringLiteral("归档文件目录2016");
inline constexpr QLatin1StringView kUpgradeCategory("archive_description_jh");

}  // namespace state
