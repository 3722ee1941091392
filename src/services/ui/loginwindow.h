// The login window: the person picks the kind of database and its settings, and the window
// opens the connection itself, so the database is what checks the credentials. The last
// settings that worked are remembered for the next start, the password never.
#pragma once

#include "db/connection.h"
#include "services/loginservice.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace services {

class LoginWindow : public QDialog {
    Q_OBJECT
public:
    // Which page the kind box shows; the order of its entries.
    enum class Kind { SQLite = 0, PostgreSQL = 1, ODBC = 2, MariaDB = 3 };

    explicit LoginWindow(QWidget* parent = nullptr);

    // The connection opened by a successful login; null before one, or after a cancel.
    db::ConnectionPtr connection() const { return connection_; }

    // The connection string the fields describe, password included.
    QString connectionString() const;

    // The organisation and application names of the login's own settings.
    static QString settingsOrganization();
    static QString settingsApplication();
    // The demo archive offered when nothing is remembered: archive.db in the user's data
    // folder of this program.
    static QString defaultArchivePath();

private:
    void tryLogin();
    void browse();
    void showKind(int kind);
    void fitHeight();
    void loadSettings();
    void saveSettings() const;
    void showProblem(const QString& text);

    QComboBox* cboKind_;
    QStackedWidget* pages_;
    QLineEdit* txtFile_;
    QPushButton* cmdBrowse_;
    QLineEdit* txtHost_;
    QLineEdit* txtPort_;
    QLineEdit* txtDatabase_;
    QLineEdit* txtUser_;
    QLineEdit* txtPassword_;
    QLineEdit* txtOdbc_;
    QLineEdit* txtOdbcPassword_;
    QLabel* lblProblem_;
    QPushButton* cmdLogin_;
    QPushButton* cmdCancel_;

    db::ConnectionPtr connection_;
};

// The login service of the upgrade window, conducted in a LoginWindow.
class QtLoginService : public LoginService {
public:
    bool ShowLogin() override;
    bool LoginSucceeded() override;
    db::ConnectionPtr LoginConnection() override;

private:
    db::ConnectionPtr connection_;
};

}  // namespace services
