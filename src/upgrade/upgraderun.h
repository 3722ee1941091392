// The upgrade run behind the button cmd_udpate of frmTest, and behind `reportpack upgrade`:
// make sure the simplified-document category is registered and does not hold the shipped
// report yet, then import the package beside the program into it and tell the outcome.
#pragma once

#include "db/connection.h"

#include <QString>

namespace upgrade {

enum class Outcome {
    CategoryMissing,  // the category message was shown
    AlreadyUpgraded,  // the already-upgraded message was shown
    Succeeded,        // the package was imported; the success message was shown
    // The import did not happen: either DataInOperate answered False and the failure message
    // was shown, or a query of the run failed and its error was reported (no message then).
    Failed,
};

// Runs the whole sequence once on the login's connection. Its two queries run on connections
// of their own opened from gConn's connection string; the import works on gConn itself. The
// messages go through services::MessageBoxService::current(), errors to ModMain's error
// reporter. Never throws.
Outcome runUpgrade(const db::ConnectionPtr& gConn);

// The query that finds the category, and the one that shows that the upgrade has been done.
QString categoryQuery();
QString upgradeDoneQuery();

}  // namespace upgrade
