/*
 * Turns a path into absolute package bases: a folder gives its batch, anything else one base,
 * whether or not it exists.
 */
#include "cli/packagepath.h"

#include "engine/batch.h"
#include "state/package.h"

#include <QFileInfo>

namespace cli {

QString packageBase(const QString& path) {
    const QString absolute = QFileInfo(path.trimmed()).absoluteFilePath();
    // Returns at the first match, so one extension goes: /a/x.rda.RDB gives /a/x.rda.
    for (const state::PackageFile& file : state::kPackageFiles)
        if (absolute.endsWith(file.extension, Qt::CaseInsensitive))
            return absolute.left(absolute.size() - file.extension.size());
    return absolute;
}

QStringList packageBases(const QString& path) {
    const QFileInfo info(path.trimmed());
    if (!info.isDir()) return {packageBase(path)};
    return engine::batchPackages(info.absoluteFilePath());
}

}  // namespace cli
