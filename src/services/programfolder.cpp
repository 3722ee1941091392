#include "services/programfolder.h"

#include <QCoreApplication>
#include <QDir>

namespace services {

namespace {
QString& overrideFolder() {
    static QString folder;
    return folder;
}
}  // namespace

QString ProgramFolder::path() {
    const QString& forced = overrideFolder();
    return normalized(forced.isEmpty() ? QCoreApplication::applicationDirPath() : forced);
}

void ProgramFolder::setOverride(const QString& folder) {
    overrideFolder() = folder;
}

QString ProgramFolder::normalized(const QString& folder) {
    // cleanPath drops a trailing separator but keeps a root ("/", "C:/") whole.
    return folder.isEmpty() ? folder : QDir::toNativeSeparators(QDir::cleanPath(folder));
}

}  // namespace services
