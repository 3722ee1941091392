#include "cli/packagepath.h"

#include "state/package.h"

#include <QFileInfo>

namespace cli {

QString packageBase(const QString& path) {
    const QString absolute = QFileInfo(path.trimmed()).absoluteFilePath();
    for (const state::PackageFile& file : state::kPackageFiles)
        if (absolute.endsWith(file.extension, Qt::CaseInsensitive))
            return absolute.left(absolute.size() - file.extension.size());
    return absolute;
}

}  // namespace cli
