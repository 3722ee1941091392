/*
 * Runs the login dialog and keeps the database connection it opens for the service's callers.
 * ShowLogin() blocks in a LoginWindow, whose constructor builds the fields and fills them from
 * QSettings. The login button leads to tryLogin(), which checks the fields, turns them into a
 * connection string and opens it. A failure stays in the window as a message; a success saves the
 * settings and closes it. The index of the kind box serves as a LoginWindow::Kind, as an index
 * into kKindNames and, through pageOf(), as a page number, so these orders must agree.
 */
#include "services/ui/loginwindow.h"

#include "db/connectionstring.h"
#include "db/error.h"
#include "services/ui/windowmetrics.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include <iterator>

namespace services {

namespace {

// The window's texts.
const QString kCaption = QStringLiteral("登录");
const QString kKindLabel = QStringLiteral("数据库类型：");
const QString kKindSQLite = QStringLiteral("SQLite 文件");
const QString kKindPostgreSQL = QStringLiteral("PostgreSQL 服务器");
const QString kKindODBC = QStringLiteral("ODBC 数据源");
const QString kKindMariaDB = QStringLiteral("MariaDB/MySQL 服务器");
const QString kFileLabel = QStringLiteral("数据库文件：");
const QString kBrowse = QStringLiteral("浏览…");
const QString kBrowseCaption = QStringLiteral("选择数据库文件");
const QString kBrowseFilter =
    QStringLiteral("SQLite 数据库 (*.db *.sqlite *.sqlite3);;所有文件 (*)");
const QString kHostLabel = QStringLiteral("服务器：");
const QString kPortLabel = QStringLiteral("端口：");
const QString kDatabaseLabel = QStringLiteral("数据库：");
const QString kUserLabel = QStringLiteral("用户名：");
const QString kPasswordLabel = QStringLiteral("密码：");
const QString kOdbcLabel = QStringLiteral("连接文本：");
const QString kOdbcHint = QStringLiteral("DSN=名称 或 Driver=…;Server=…;Database=…;UID=…");
const QString kLogin = QStringLiteral("登录");
const QString kCancel = QStringLiteral("取消");
const QString kNoFile = QStringLiteral("请选择数据库文件。");
const QString kNoServer = QStringLiteral("请填写服务器和数据库。");
const QString kNoOdbc = QStringLiteral("请填写 ODBC 连接文本。");
const QString kFailed = QStringLiteral("无法登录：%1");

// The remembered settings.
const QString& kOrganization = services::kSettingsOrganization;
const QString& kApplication = services::kSettingsApplication;
const QString kKeyKind = QStringLiteral("kind");
const QString kKeyFile = QStringLiteral("sqlite/file");
// MariaDB logins are kept under these server keys too, because both kinds fill in the same fields.
const QString kKeyHost = QStringLiteral("postgresql/host");
const QString kKeyPort = QStringLiteral("postgresql/port");
const QString kKeyDatabase = QStringLiteral("postgresql/database");
const QString kKeyUser = QStringLiteral("postgresql/user");
const QString kKeyOdbc = QStringLiteral("odbc/connection");
// Indexed by Kind, so the order must follow the enum. The name is stored rather than the number;
// changing a name makes loadSettings() miss what was saved under the old one.
const QString kKindNames[] = {QStringLiteral("sqlite"), QStringLiteral("postgresql"),
                              QStringLiteral("odbc"), QStringLiteral("mariadb")};

const QString kDefaultHost = QStringLiteral("127.0.0.1");
const QString kDefaultPort = QStringLiteral("5432");
const QString kDefaultMariadbPort = QStringLiteral("3306");

// PostgreSQL and MariaDB share the page of a server: the same host, port, database and user.
bool isServer(LoginWindow::Kind kind) {
    return kind == LoginWindow::Kind::PostgreSQL || kind == LoginWindow::Kind::MariaDB;
}

// The page a kind is shown on.
int pageOf(int kind) {
    return kind == int(LoginWindow::Kind::MariaDB) ? int(LoginWindow::Kind::PostgreSQL) : kind;
}
const QString kDefaultDatabase = QStringLiteral("archive");
const QString kDemoArchive = QStringLiteral("archive.db");

// An ODBC text as it may be kept: without its PWD=/PASSWORD= attributes, and whatever looks
// like a secret in the rest (a pair that lacks its ";") masked.
QString keptOdbc(const QString& odbc) {
    return db::redactSecrets(db::odbcWithoutSecrets(odbc));
}

// An ODBC attribute value in braces, so that ";" and "=" inside it are taken literally.
QString odbcBraced(const QString& value) {
    QString v = value;
    // A closing brace is doubled, since a single one would end the value: a}b becomes {a}}b}.
    v.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

}  // namespace

QString LoginWindow::settingsOrganization() {
    return kOrganization;
}

QString LoginWindow::settingsApplication() {
    return kApplication;
}

// Only builds the path; neither the folder nor the file is created or looked for. Qt derives the
// folder from the application's names, so those must be set before this is called.
QString LoginWindow::defaultArchivePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir::toNativeSeparators(QDir(folder).filePath(kDemoArchive));
}

LoginWindow::LoginWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kCaption);
    // Comes before the width of the pages is set, which is measured in average characters of this
    // font.
    setFont(windowFont());

    cboKind_ = new QComboBox(this);
    cboKind_->setObjectName(QStringLiteral("cboKind"));
    // The entries stand in the order of Kind's values, because the current index is cast straight
    // to Kind.
    cboKind_->addItems({kKindSQLite, kKindPostgreSQL, kKindODBC, kKindMariaDB});

    pages_ = new QStackedWidget(this);

    auto* sqlitePage = new QWidget(pages_);
    txtFile_ = new QLineEdit(sqlitePage);
    txtFile_->setObjectName(QStringLiteral("txtFile"));
    cmdBrowse_ = new QPushButton(kBrowse, sqlitePage);
    cmdBrowse_->setObjectName(QStringLiteral("cmdBrowse"));
    // Without this the button would become the dialog's default on getting the focus, and Enter
    // would open the file dialog instead of logging in.
    cmdBrowse_->setAutoDefault(false);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(txtFile_, 1);
    fileRow->addWidget(cmdBrowse_);
    auto* sqliteForm = new QFormLayout(sqlitePage);
    sqliteForm->setContentsMargins(0, 0, 0, 0);
    sqliteForm->addRow(kFileLabel, fileRow);

    auto* pgPage = new QWidget(pages_);
    txtHost_ = new QLineEdit(pgPage);
    txtHost_->setObjectName(QStringLiteral("txtHost"));
    txtPort_ = new QLineEdit(pgPage);
    txtPort_->setObjectName(QStringLiteral("txtPort"));
    // Restricts typing only: setText() from the settings passes it by, and an empty field or a 0
    // can still be left standing, so connectionString() tests the number again.
    txtPort_->setValidator(new QIntValidator(1, 65535, txtPort_));
    txtDatabase_ = new QLineEdit(pgPage);
    txtDatabase_->setObjectName(QStringLiteral("txtDatabase"));
    txtUser_ = new QLineEdit(pgPage);
    txtUser_->setObjectName(QStringLiteral("txtUser"));
    txtPassword_ = new QLineEdit(pgPage);
    txtPassword_->setObjectName(QStringLiteral("txtPassword"));
    txtPassword_->setEchoMode(QLineEdit::Password);
    auto* pgForm = new QFormLayout(pgPage);
    pgForm->setContentsMargins(0, 0, 0, 0);
    pgForm->addRow(kHostLabel, txtHost_);
    pgForm->addRow(kPortLabel, txtPort_);
    pgForm->addRow(kDatabaseLabel, txtDatabase_);
    pgForm->addRow(kUserLabel, txtUser_);
    pgForm->addRow(kPasswordLabel, txtPassword_);

    auto* odbcPage = new QWidget(pages_);
    txtOdbc_ = new QLineEdit(odbcPage);
    txtOdbc_->setObjectName(QStringLiteral("txtOdbc"));
    txtOdbc_->setPlaceholderText(kOdbcHint);
    txtOdbcPassword_ = new QLineEdit(odbcPage);
    txtOdbcPassword_->setObjectName(QStringLiteral("txtOdbcPassword"));
    txtOdbcPassword_->setEchoMode(QLineEdit::Password);
    auto* odbcForm = new QFormLayout(odbcPage);
    odbcForm->setContentsMargins(0, 0, 0, 0);
    odbcForm->addRow(kOdbcLabel, txtOdbc_);
    odbcForm->addRow(kPasswordLabel, txtOdbcPassword_);

    // Wide enough for a path or a server's name, whichever page is shown.
    pages_->setMinimumWidth(fontMetrics().averageCharWidth() * 56);
    // Added in the order of Kind, giving pages 0, 1 and 2. MariaDB, value 3, has no page of its
    // own and is sent to page 1 by pageOf().
    pages_->addWidget(sqlitePage);
    pages_->addWidget(pgPage);
    pages_->addWidget(odbcPage);

    lblProblem_ = new QLabel(this);
    lblProblem_->setObjectName(QStringLiteral("lblProblem"));
    // Wrapping makes the label's height depend on the window's width, which is why fitHeight()
    // asks for a height for that width.
    lblProblem_->setWordWrap(true);
    // A driver's message may contain "<" or "&"; as plain text it is shown literally and not read
    // as markup.
    lblProblem_->setTextFormat(Qt::PlainText);
    lblProblem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblProblem_->setStyleSheet(QStringLiteral("color: #b00000"));
    lblProblem_->hide();

    cmdLogin_ = new QPushButton(kLogin, this);
    cmdLogin_->setObjectName(QStringLiteral("cmdLogin"));
    cmdLogin_->setDefault(true);
    cmdCancel_ = new QPushButton(kCancel, this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QDialogButtonBox(this);
    // The roles place the buttons in the platform's usual order. The box's accepted() signal is
    // not connected, so a click on the login button closes the window only when tryLogin() reaches
    // accept().
    buttons->addButton(cmdLogin_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cmdCancel_, QDialogButtonBox::RejectRole);

    auto* kindForm = new QFormLayout;
    kindForm->addRow(kKindLabel, cboKind_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(kindForm);
    layout->addWidget(pages_);
    layout->addWidget(lblProblem_);
    layout->addWidget(buttons);

    // Sent for changes made by the code as well as by the person, so the page also follows the
    // kind that loadSettings() restores.
    connect(cboKind_, &QComboBox::currentIndexChanged, this, &LoginWindow::showKind);
    // Chosen by the person: a server's usual port follows its kind, unless another one was
    // typed.
    connect(cboKind_, &QComboBox::activated, this, [this](int kind) {
        // The activated signal is not sent by setCurrentIndex(), so a restored kind keeps its
        // saved port. When the person picks MariaDB, 5432 becomes 3306, while a typed 3307 stays.
        const QString port = txtPort_->text().trimmed();
        if (kind == int(Kind::MariaDB) && port == kDefaultPort)
            txtPort_->setText(kDefaultMariadbPort);
        if (kind == int(Kind::PostgreSQL) && port == kDefaultMariadbPort)
            txtPort_->setText(kDefaultPort);
    });
    connect(cmdBrowse_, &QPushButton::clicked, this, &LoginWindow::browse);
    connect(cmdLogin_, &QPushButton::clicked, this, &LoginWindow::tryLogin);
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Comes last, since it fills the fields and, through showKind(), uses the pages and the
    // problem label.
    loadSettings();
}

QString LoginWindow::connectionString() const {
    switch (Kind(cboKind_->currentIndex())) {
        case Kind::SQLite:
            return QStringLiteral("sqlite:") +
                   QDir::fromNativeSeparators(txtFile_->text().trimmed());
        case Kind::PostgreSQL:
        case Kind::MariaDB: {
            QUrl url;
            url.setScheme(Kind(cboKind_->currentIndex()) == Kind::MariaDB
                              ? QStringLiteral("mysql")
                              : QStringLiteral("postgresql"));
            url.setHost(txtHost_->text().trimmed());
            bool ok = false;
            const int port = txtPort_->text().trimmed().toInt(&ok);
            // An empty field or a 0 leaves the port out of the URL altogether.
            if (ok && port > 0) url.setPort(port);
            url.setPath(QLatin1Char('/') + txtDatabase_->text().trimmed());
            const QString user = txtUser_->text().trimmed();
            if (!user.isEmpty()) url.setUserName(user);
            // Not trimmed, unlike the other fields, because a space can be part of a password.
            if (!txtPassword_->text().isEmpty()) url.setPassword(txtPassword_->text());
            return url.toString(QUrl::FullyEncoded);
        }
        case Kind::ODBC: {
            QString odbc = txtOdbc_->text().trimmed();
            if (!txtOdbcPassword_->text().isEmpty()) {
                // The separator is added only where it is lacking. DSN=arch with the password
                // a;b}c gives odbc:DSN=arch;PWD={a;b}}c}.
                if (!odbc.isEmpty() && !odbc.endsWith(QLatin1Char(';'))) odbc += QLatin1Char(';');
                odbc += QStringLiteral("PWD=") + odbcBraced(txtOdbcPassword_->text());
            }
            return QStringLiteral("odbc:") + odbc;
        }
    }
    // Reached only if the index matches no Kind, such as -1 for a box without a selection.
    return QString();
}

void LoginWindow::tryLogin() {
    const Kind kind = Kind(cboKind_->currentIndex());
    // The checks trim as connectionString() does, so a field of blanks counts as empty and no
    // attempt to connect is made.
    if (kind == Kind::SQLite && txtFile_->text().trimmed().isEmpty()) return showProblem(kNoFile);
    if (isServer(kind) &&
        (txtHost_->text().trimmed().isEmpty() || txtDatabase_->text().trimmed().isEmpty()))
        return showProblem(kNoServer);
    if (kind == Kind::ODBC && txtOdbc_->text().trimmed().isEmpty()) return showProblem(kNoOdbc);

    // Override cursors stack, so this one must be restored once on each way out: before the
    // problem is shown, and after a successful open.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // When open() throws, nothing is assigned and connection_ stays null, which is how
        // ShowLogin() later recognises a login that was given up.
        connection_ = db::Connection::open(connectionString());
    } catch (const db::SysError& e) {
        QGuiApplication::restoreOverrideCursor();
        // The data layer already masks the secrets in its texts; the window makes sure of it
        // once more, whatever a driver put into its message: every password the person typed,
        // into a password field or into the ODBC text, is taken out.
        QString reason = db::redactSecrets(e.description());
        // Secrets are collected from both pages whichever kind is selected, so the masking does
        // not depend on the current page.
        QStringList typed = db::odbcSecrets(txtOdbc_->text());
        typed << txtPassword_->text() << txtOdbcPassword_->text();
        // Empty entries have to be skipped: replace() finds an empty string around each character,
        // and "no" would come out as "***n***o***".
        for (const QString& secret : typed)
            if (!secret.isEmpty()) reason.replace(secret, QStringLiteral("***"));
        // The driver's line breaks are folded into single spaces, leaving the wrapping to the
        // label.
        return showProblem(kFailed.arg(reason.simplified()));
    }
    QGuiApplication::restoreOverrideCursor();
    // Saved only once the connection is open, so a failed attempt does not overwrite the
    // remembered settings. accept() then ends the exec() in which ShowLogin() is waiting.
    saveSettings();
    accept();
}

void LoginWindow::browse() {
    const QString current = txtFile_->text().trimmed();
    // Opens in the folder of the file already entered, or in the home folder when the field is
    // empty. A cancelled dialog returns an empty string and leaves the field as it was.
    const QString start = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    const QString chosen = QFileDialog::getOpenFileName(this, kBrowseCaption, start, kBrowseFilter);
    if (!chosen.isEmpty()) txtFile_->setText(QDir::toNativeSeparators(chosen));
}

void LoginWindow::showKind(int kind) {
    // Only the page shown counts for the window's size, so that the one-line SQLite page
    // does not stand in the space of the server's five fields.
    const int page = pageOf(kind);
    // A stacked widget asks for the largest size among its pages, and a page with the Ignored
    // policy counts as zero. The policies must therefore be set anew at each change of kind.
    for (int i = 0; i < pages_->count(); ++i) {
        const auto policy = i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        pages_->widget(i)->setSizePolicy(policy, policy);
    }
    pages_->setCurrentIndex(page);
    // The message belonged to the attempt with the previous kind. It is hidden before the height
    // is fitted so that its space is given back.
    lblProblem_->hide();
    fitHeight();
}

void LoginWindow::fitHeight() {
    // The width stays as the person left it; the height follows the page and the wrapped
    // reason of a failure.
    if (!isVisible()) return;
    // Applies pending layout changes first; otherwise the height would be measured without a label
    // that was just shown or hidden.
    layout()->activate();
    const int h = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
    // Never goes below the layout's minimum, so that no row is cut off.
    resize(width(), qMax(h, minimumSizeHint().height()));
}

void LoginWindow::showProblem(const QString& text) {
    lblProblem_->setText(text);
    lblProblem_->show();
    fitHeight();
}

// Fills all pages, not just the one shown. A missing or unknown kind name leaves kind at 0,
// SQLite. The defaults apply only to keys that were never written: a port saved as empty comes
// back empty, not as 5432.
void LoginWindow::loadSettings() {
    const QSettings settings(kOrganization, kApplication);
    int kind = 0;
    const QString kindName = settings.value(kKeyKind).toString();
    for (int i = 0; i < int(std::size(kKindNames)); ++i)
        if (kindName == kKindNames[i]) kind = i;
    txtFile_->setText(settings.value(kKeyFile, defaultArchivePath()).toString());
    txtHost_->setText(settings.value(kKeyHost, kDefaultHost).toString());
    txtPort_->setText(settings.value(kKeyPort, kDefaultPort).toString());
    txtDatabase_->setText(settings.value(kKeyDatabase, kDefaultDatabase).toString());
    txtUser_->setText(settings.value(kKeyUser).toString());
    txtOdbc_->setText(settings.value(kKeyOdbc).toString());
    cboKind_->setCurrentIndex(kind);
    // Called directly because setCurrentIndex() sends no signal when the index does not change.
    // The box already stands at 0, so for SQLite the page would otherwise not be set up.
    showKind(kind);
    // With the user name remembered, the password is what remains to be typed.
    if (isServer(Kind(kind)) && !txtUser_->text().isEmpty()) txtPassword_->setFocus();
}

// Writes the fields of all kinds, so switching back to another kind later finds its last values.
// The two password fields are left out.
void LoginWindow::saveSettings() const {
    QSettings settings(kOrganization, kApplication);
    settings.setValue(kKeyKind, kKindNames[cboKind_->currentIndex()]);
    settings.setValue(kKeyFile, txtFile_->text().trimmed());
    // A secret typed into a field where none belongs is not kept either.
    settings.setValue(kKeyHost, db::redactSecrets(txtHost_->text().trimmed()));
    settings.setValue(kKeyPort, txtPort_->text().trimmed());
    settings.setValue(kKeyDatabase, db::redactSecrets(txtDatabase_->text().trimmed()));
    settings.setValue(kKeyUser, db::redactSecrets(txtUser_->text().trimmed()));
    settings.setValue(kKeyOdbc, keptOdbc(txtOdbc_->text().trimmed()));
}

bool QtLoginService::ShowLogin() {
    LoginWindow window(QApplication::activeWindow());
    window.exec();
    // Taken from the window before it is destroyed on return. A cancelled login stores null here
    // and so replaces a connection from an earlier login.
    connection_ = window.connection();
    return connection_ != nullptr;
}

bool QtLoginService::LoginSucceeded() {
    return connection_ != nullptr;
}

db::ConnectionPtr QtLoginService::LoginConnection() {
    return connection_;
}

}  // namespace services
