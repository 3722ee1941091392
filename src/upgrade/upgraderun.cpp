#include "upgrade/upgraderun.h"

#include "engine/cdatahandle.h"
#include "services/error.h"
#include "services/messagebox.h"
#include "services/recordset.h"
#include "services/sqltext.h"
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
void openOwn(services::Recordset& rs, const QString& sql, const services::ConnectionPtr& gConn) {
    rs.setCursorLocation(services::adUseClient);
    rs.open(sql, gConn->connectionString(), services::adOpenStatic, services::adLockOptimistic);
}

Outcome run(const services::ConnectionPtr& gConn) {
    if (!gConn)
        throw services::SysError(services::errnum::InvalidArgument,
                                 QStringLiteral("no database connection"));
    services::Recordset rs;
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
           services::sqlLiteral(QString(state::kUpgradeCategory));
}

QString upgradeDoneQuery() {
    return QString::fromUtf8(text::kUpgradeDoneQuery) +
           services::sqlLiteral(QString(state::kUpgradeCategory)) +
           QString::fromUtf8(text::kUpgradeDoneName) +
           services::sqlLiteral(state::kUpgradePackageName);
}

Outcome runUpgrade(const services::ConnectionPtr& gConn) {
    // The button has no error handler of its own in the archive system, which left a failing
    // query (a missing table, a connection string that no longer connects) to the runtime.
    // Here such a failure is reported like the engine's own errors and the run ends without a
    // result message, so the window stays usable and a script sees the report.
    try {
        return run(gConn);
    } catch (const services::SysError& e) {
        engine::reportError(QString::fromUtf8(text::kProcName), e);
    } catch (const std::exception& e) {
        engine::reportError(QString::fromUtf8(text::kProcName), e);
    }
    return Outcome::Failed;
}

}  // namespace upgrade
