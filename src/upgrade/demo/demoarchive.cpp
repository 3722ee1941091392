/*
 * Builds the demo database by running two SQL scripts from the program's resources, schema before
 * rows, on a newly created SQLite file. Both scripts are read before that file is created, so an
 * unreadable resource leaves nothing on disk. A failure after that point removes the file and
 * passes the error on.
 */
#include "upgrade/demo/demoarchive.h"

#include "db/connection.h"
#include "db/error.h"
#include "db/sqlscript.h"

#include <QFile>
#include <QFileInfo>

namespace upgrade {

namespace {

const QString kSchemaResource = QStringLiteral(":/reportpack/demo/schema.sqlite.sql");
const QString kDataResource = QStringLiteral(":/reportpack/demo/demo-data.sql");

QString resourceText(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw db::SysError(db::errnum::FileNotFound,
                           QStringLiteral("%1: %2").arg(name, f.errorString()));
    return QString::fromUtf8(f.readAll());
}

}  // namespace

QString demoSchemaScript() {
    return resourceText(kSchemaResource);
}

QString demoDataScript() {
    return resourceText(kDataResource);
}

void createDemoArchive(const QString& path) {
    // A symbolic link that points nowhere is something at that path too.
    const QFileInfo target(path);
    // This check has to stay ahead of the try block, whose handler deletes whatever is at path.
    if (target.exists() || target.isSymLink())
        throw db::SysError(db::errnum::FileAlreadyExists,
                           QStringLiteral("%1: the file already exists").arg(path));
    const QString schema = demoSchemaScript();
    const QString data = demoDataScript();
    try {
        const auto connection = db::Connection::open(QStringLiteral("sqlite:") + path,
                                                     db::Connection::OpenMode::Create);
        db::runScript(*connection, schema, QStringLiteral("schema.sqlite.sql"));
        db::runScript(*connection, data, QStringLiteral("demo-data.sql"));
    } catch (...) {
        // The connection is local to the try block, so its reference is released before the file
        // is removed.
        QFile::remove(path);
        throw;
    }
}

}  // namespace upgrade
