#include "upgrade/upgraderun.h"

#include "db/error.h"
#include "db/recordset.h"
#include "db/sqltext.h"
#include "engine/cdatahandle.h"
#include "engine/onerror.h"
#include "services/messagebox.h"
#include "state/modmain.h"
#include "state/package.h"
#include "state/reportdataout.h"
#include "upgrade/upgrade_texts.h"

namespace upgrade {

namespace {

void showMessage(const char* text) {
    services::MessageBoxService::current().show(QString::fromUtf8(text),
                                                QString::fromUtf8(text::kMessageTitle),
                                                services::MsgIcon::None, services::MsgButtons::OK);
}

// Opens a query the way the button does: client-side, static, optimistic, on a connection of
// its own opened from the login connection's string.
void openOwn(db::Recordset& rs, const QString& sql, const db::ConnectionPtr& gConn) {
    rs.setCursorLocation(db::adUseClient);
    rs.open(sql, gConn->connectionString(), db::adOpenStatic, db::adLockOptimistic);
}

Outcome run(const db::ConnectionPtr& gConn) {
    if (!gConn)
        throw db::SysError(db::errnum::InvalidArgument, QStringLiteral("no database connection"));
    db::Recordset rs;
    openOwn(rs, categoryQuery(), gConn);
    if (rs.recordCount() == 0) {
        showMessage(text::kCategoryMissing);
        return Outcome::CategoryMissing;
    }
    rs.close();

    openOwn(rs, upgradeDoneQuery(), gConn);
    if (rs.recordCount() > 0) {
        showMessage(text::kAlreadyUpgraded);
        rs.close();
        return Outcome::AlreadyUpgraded;
    }
    rs.close();

    CReportDataOut facade;
    facade.Connection(gConn);
    facade.ReportId(QString());
    facade.ReportGroupid(QString(state::kUpgradeCategory));

    // The upgrade always imports the package beside the program: an empty package base makes
    // the import fall back to it, whatever a dialog left there earlier in this process.
    ModMain::gPackageBase.clear();
    if (ModMain::gDataHandle().DataInOperate()) {
        showMessage(text::kSucceeded);
        return Outcome::Succeeded;
    }
    showMessage(text::kFailed);
    return Outcome::Failed;
}

}  // namespace

QString categoryQuery() {
    return QString::fromUtf8(text::kCategoryQuery) +
           db::sqlLiteral(QString(state::kUpgradeCategory));
}

QString upgradeDoneQuery() {
    return QString::fromUtf8(text::kUpgradeDoneQuery) +
           db::sqlLiteral(QString(state::kUpgradeCategory)) +
           QString::fromUtf8(text::kUpgradeDoneName) + db::sqlLiteral(state::kUpgradePackageName);
}

Outcome runUpgrade(const db::ConnectionPtr& gConn) {
    // The button has no error handler of its own in the archive system, which left a failing
    // query (a missing table, a connection string that no longer connects) to the runtime.
    // Here such a failure is reported like the engine's own errors and the run ends without a
    // result message, so the window stays usable and a script sees the report.
    try {
        return run(gConn);
    } catch (...) {
        engine::reportError(QString::fromUtf8(text::kProcName), std::current_exception());
    }
    return Outcome::Failed;
}

}  // namespace upgrade
