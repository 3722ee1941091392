#include "cli/packagepath.h"

#include "state/package.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

QString packageBase(const QString& path) {
    const QString absolute = QFileInfo(path.trimmed()).absoluteFilePath();
    for (const state::PackageFile& file : state::kPackageFiles)
        if (absolute.endsWith(file.extension, Qt::CaseInsensitive))
            return absolute.left(absolute.size() - file.extension.size());
    return absolute;
}

QStringList packageBases(const QString& path) {
    const QFileInfo info(path.trimmed());
    if (!info.isDir()) return {packageBase(path)};
    const QString index = QString(state::kPackageFiles.front().extension);
    QDir folder(info.absoluteFilePath());
    folder.setNameFilters({QLatin1Char('*') + index});
    folder.setFilter(QDir::Files);
    folder.setSorting(QDir::Name);
    QStringList bases;
    for (const QFileInfo& file : folder.entryInfoList())
        if (file.fileName().endsWith(index, Qt::CaseInsensitive) &&
            file.fileName().size() > index.size())
            bases << packageBase(file.absoluteFilePath());
    return bases;
}

}  // namespace cli
