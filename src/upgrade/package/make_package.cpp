// make-upgrade-package OUTDIR NAME SCHEMA.sql PACKAGE.sql
//
// Builds the package that ships beside the programs: loads the archive schema and the
// package's SQL source into a temporary SQLite database, then saves each report table's rows
// of the one report in it with Recordset::save, so the files carry the column types a real
// export writes. OUTDIR/NAME.RDA, .RDB, .RDC, .RDD are replaced as a whole.
#include "db/connection.h"
#include "db/error.h"
#include "db/recordset.h"
#include "db/sqlscript.h"
#include "db/sqltext.h"
#include "state/package.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QString readText(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw db::SysError(db::errnum::FileNotFound,
                           QStringLiteral("%1: %2").arg(fileName, f.errorString()));
    return QString::fromUtf8(f.readAll());
}

QString theReportId(const db::ConnectionPtr& db) {
    db::Recordset rs;
    rs.setCursorLocation(db::adUseClient);
    rs.open(QStringLiteral("select report_id from report_index"), db);
    if (rs.recordCount() != 1)
        throw db::SysError(
            db::errnum::InvalidArgument,
            QStringLiteral("the package source holds %1 reports, not one").arg(rs.recordCount()));
    const QString* id = rs.field(0).value().get<QString>();
    if (!id)
        throw db::SysError(db::errnum::TypeMismatch,
                           QStringLiteral("the package's report_id is not text"));
    return *id;
}

void makePackage(const QString& outDir, const QString& name, const QString& schemaFile,
                 const QString& packageFile) {
    // The name is fixed in the program; a build that writes another would ship a package the
    // upgrade never finds.
    if (name != state::kUpgradePackageName)
        throw db::SysError(db::errnum::InvalidArgument,
                           QStringLiteral("the upgrade reads the package \"%1\", not \"%2\"")
                               .arg(state::kUpgradePackageName, name));
    QTemporaryDir work;
    if (!work.isValid()) throw db::SysError(db::errnum::PathFileAccess, work.errorString());
    const auto db = db::Connection::open(
        QStringLiteral("sqlite:") + work.filePath(QStringLiteral("package.db")),
        db::Connection::OpenMode::Create);
    db::runScript(*db, readText(schemaFile), schemaFile);
    db::runScript(*db, readText(packageFile), packageFile);
    const QString reportId = theReportId(db);

    // Saved into the work folder first: Save refuses an existing file, and a failure halfway
    // must not leave a package of mixed builds in the programs' folder.
    for (const state::PackageFile& file : state::kPackageFiles) {
        db::Recordset rs;
        rs.setCursorLocation(db::adUseClient);
        rs.open(QStringLiteral("select * from %1 where report_id = %2")
                    .arg(QString(file.table), db::sqlLiteral(reportId)),
                db);
        rs.save(work.filePath(name + QString(file.extension)));
    }
    if (!QDir().mkpath(outDir))
        throw db::SysError(db::errnum::PathFileAccess,
                           QStringLiteral("%1: cannot create the folder").arg(outDir));
    for (const state::PackageFile& file : state::kPackageFiles) {
        const QString fileName = name + QString(file.extension);
        const QString target = QDir(outDir).filePath(fileName);
        if (QFile::exists(target) && !QFile::remove(target))
            throw db::SysError(db::errnum::PathFileAccess,
                               QStringLiteral("%1: cannot replace it").arg(target));
        if (!QFile::copy(work.filePath(fileName), target))
            throw db::SysError(db::errnum::PathFileAccess,
                               QStringLiteral("%1: cannot write it").arg(target));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        std::fputs("usage: make-upgrade-package OUTDIR NAME SCHEMA.sql PACKAGE.sql\n", stderr);
        return 2;
    }
    try {
        makePackage(args.at(1), args.at(2), args.at(3), args.at(4));
    } catch (const db::SysError& e) {
        std::fprintf(stderr, "make-upgrade-package: %s\n", e.description().toUtf8().constData());
        return 1;
    }
    return 0;
}
