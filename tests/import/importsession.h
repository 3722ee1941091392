// What the tests that drive the engine inside the test process share: the demo archive on a
// real database, the façade set as a caller sets it, a folder for packages and a backup root of
// its own, and the engine's shared state let go again at the end.
#pragma once

#include "importfixture.h"

#include "engine/cdatahandle.h"
#include "engine/journal.h"
#include "services/errorreporter.h"
#include "state/modmain.h"
#include "state/reportdataout.h"

#include <QTemporaryDir>

namespace importtest {

struct ArchiveSession {
    db::ConnectionPtr conn;
    QString dialect;
    QTemporaryDir dir;
    QTemporaryDir backups;
    QString base;  // the package the tests write: DIR/pkg

    explicit ArchiveSession(const testsupport::TestDatabase& db, const QString& group = kJhGroup)
        : conn(db.connect()), dialect(db.dialect()), base(dir.filePath(QStringLiteral("pkg"))) {
        loadArchive(*conn, dialect);
        ModMain::gErrReporter().setEcho({});
        ModMain::gErrReporter().clearCalls();
        engine::setBackupRoot(backups.path());
        CReportDataOut facade;
        facade.Connection(conn);
        facade.ReportGroupid(group);
    }
    ~ArchiveSession() {
        ModMain::gDbConn.reset();
        ModMain::gPackageBase.clear();
        engine::setBackupRoot(QString());
    }
    ArchiveSession(const ArchiveSession&) = delete;
    ArchiveSession& operator=(const ArchiveSession&) = delete;

    // Imports the package at `packageBase` (the session's own by default) as a caller does.
    bool importPackage(const QString& packageBase = QString()) {
        ModMain::gPackageBase = packageBase.isEmpty() ? base : packageBase;
        return ModMain::gDataHandle().DataInOperate();
    }

    // The error reports made since the session began.
    static qsizetype reportsMade() { return ModMain::gErrReporter().reportsMade(); }
};

}  // namespace importtest
