/*
 * Reads the four files of a package into record sets and turns their values into text for display.
 * The files are taken in the order of kPackageFiles; one that is missing or fails to open keeps
 * its problem text and the loop goes on, so it does not hide the others. While the first file is
 * at hand, its first row also fills the report array, through the same value conversion.
 */
#include "viewer/packagecontents.h"

#include "viewer/viewer_texts.h"

#include "adtg/tablegram.h"
#include "db/error.h"
#include "db/recordset.h"
#include "engine/packagecheck.h"
#include "services/filesystem.h"
#include "state/blanks.h"
#include "state/package.h"

namespace viewer {

namespace {

// The order is that of PackageContents::report, so report[1] is the report_name. The names must be
// in lower case, because firstRowValue() lowers only the file's column names.
constexpr std::array<const char*, 4> kReportColumns = {"report_id", "report_name", "report_type",
                                                       "report_group_id"};

// The first row's value of the first column named `name`, blanks around the name and letter
// case aside, as the import finds its columns.
engine::Cell firstRowValue(db::Recordset& rows, const char* name) {
    if (rows.recordCount() == 0) return std::nullopt;
    rows.moveFirst();
    for (int i = 0; i < rows.fieldCount(); ++i)
        if (state::blankTrimmed(rows.field(i).name()).toLower() == QLatin1String(name))
            return valueText(rows.field(i).value(), rows.tableGram());
    return std::nullopt;
}

}  // namespace

engine::Cell valueText(const adtg::Value& value, const adtg::TableGram& gram) {
    using Kind = adtg::Value::Kind;
    switch (value.kind()) {
        case Kind::Null:
            return std::nullopt;
        case Kind::AnsiText:
        case Kind::Text:
            return gram.text(value);
        case Kind::Bytes:
            return QStringLiteral("0x") + adtg::hexText(*value.get<QByteArray>());
        case Kind::Guid:
            return adtg::guidText(*value.get<adtg::Guid>());
        case Kind::Currency:
        case Kind::Decimal:
        case Kind::Numeric:
        case Kind::VarNumeric:
            return value.decimalText();
        case Kind::Date:
        case Kind::DbDate:
        case Kind::DbTime:
        case Kind::DbTimestamp:
        case Kind::FileTime:
            // An empty isoText() leaves the switch, so the value gets the import's own text below.
            if (const QString iso = adtg::isoText(value); !iso.isEmpty()) return iso;
            break;
        case Kind::Variant:
            // A variant is shown as the value it wraps, so a wrapped null gives nullopt. One that
            // does not unwrap gives an empty string, which callers can tell from null.
            if (const std::optional<adtg::Value> inner = value.unwrapped())
                return valueText(*inner, gram);
            return QString();
        default:
            break;
    }
    // Numbers and booleans as an assignment to a text column writes them.
    try {
        return engine::importValueText(value, gram.codePage);
    } catch (const db::SysError&) {
        return QString();
    }
}

bool PackageContents::anyFileThere() const {
    for (const PackageFile& file : files)
        if (file.there) return true;
    return false;
}

bool PackageContents::anyFileRead() const {
    // A file that exists but failed to open has there set and rows null, so this can be false
    // while anyFileThere() is true.
    for (const PackageFile& file : files)
        if (file.rows) return true;
    return false;
}

PackageContents PackageContents::read(const QString& base, int codePage) {
    PackageContents package;
    package.base = base;
    const services::FileSystem fs;
    for (size_t step = 0; step < package.files.size(); ++step) {
        PackageFile& file = package.files[step];
        file.extension = QString(state::kPackageFiles[step].extension);
        file.table = QString(state::kPackageFiles[step].table);
        file.fileName = base + file.extension;
        if (!fs.FileExists(file.fileName)) {
            file.problem = text::kFileMissing;
            continue;
        }
        file.there = true;
        auto rows = std::make_shared<db::Recordset>();
        rows->setCursorLocation(db::adUseClient);
        try {
            rows->openFile(file.fileName, codePage);
        } catch (const db::SysError& e) {
            file.problem = e.description();
            continue;
        }
        // Step 0 is the .RDA file, which holds the report_index rows.
        if (step == 0)
            for (size_t i = 0; i < kReportColumns.size(); ++i)
                package.report[i] = firstRowValue(*rows, kReportColumns[i]);
        // Handed over last: the member points to a const record set, while firstRowValue() needs a
        // mutable one to move to the first row.
        file.rows = std::move(rows);
    }
    return package;
}

}  // namespace viewer
