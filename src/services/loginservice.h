// The login that yields the database connection of the upgrade window.
#pragma once

#include "db/connection.h"

#include <QString>

namespace services {

// The settings file the login keeps, QSettings(kSettingsOrganization, kSettingsApplication):
// what else a person sets for the program stands in it too (backupDir).
inline const QString kSettingsOrganization = QStringLiteral("reportpack");
inline const QString kSettingsApplication = QStringLiteral("login");

class LoginService {
public:
    virtual ~LoginService();
    // Conducts the login; returns when the person has finished with it.
    virtual bool ShowLogin() = 0;
    // Whether the login ended with an open connection.
    virtual bool LoginSucceeded() = 0;
    // The open connection; its connection string alone opens further connections to the same
    // database. Only meaningful after a successful login.
    virtual db::ConnectionPtr LoginConnection() = 0;
};

}  // namespace services
