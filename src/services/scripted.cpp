#include "services/scripted.h"

#include "db/error.h"

namespace services {

namespace {
const QString kEchoLine = QStringLiteral("%1: %2");  // title, text
}  // namespace

ScriptedMessageBox::ScriptedMessageBox(MsgAnswer defaultAnswer, LineSink echo)
    : defaultAnswer_(defaultAnswer), echo_(std::move(echo)) {}

MsgAnswer ScriptedMessageBox::show(const QString& text, const QString& title, MsgIcon icon,
                                   MsgButtons buttons) {
    MsgAnswer answer = MsgAnswer::OK;
    // Only a Yes/No box uses up a prepared answer; an OK box leaves the queue untouched. Once the
    // queue is empty, each question gets the default answer.
    if (buttons == MsgButtons::YesNo) {
        if (answers_.empty()) {
            answer = defaultAnswer_;
        } else {
            answer = answers_.front();
            answers_.pop_front();
        }
    }
    messages_.append(Message{title, text, icon, buttons, answer});
    if (echo_) echo_(kEchoLine.arg(title, text));
    return answer;
}

std::optional<QString> ScriptedFileDialog::choose(const FileDialogRequest& request) {
    requests_.append(request);
    // An exhausted queue counts as a cancel, just as a prepared cancel does.
    if (choices_.empty()) return std::nullopt;
    const Choice choice = choices_.front();
    choices_.pop_front();
    if (choice.cancel) return std::nullopt;
    return choice.fileName;
}

ScriptedLogin ScriptedLogin::withConnectionString(const QString& connectionString) {
    ScriptedLogin login;
    login.connectionString_ = connectionString;
    return login;
}

ScriptedLogin ScriptedLogin::withConnection(db::ConnectionPtr connection) {
    ScriptedLogin login;
    login.connection_ = std::move(connection);
    return login;
}

ScriptedLogin ScriptedLogin::failing() {
    return ScriptedLogin();
}

bool ScriptedLogin::ShowLogin() {
    calls_ << QStringLiteral("ShowLogin");
    // A connection that was handed in or is already open is kept. After a failed open the pointer
    // stays null and the error is kept, so another call tries again.
    if (!connection_ && !connectionString_.isEmpty()) {
        try {
            connection_ = db::Connection::open(connectionString_);
        } catch (const db::SysError& e) {
            lastError_ = e;
        }
    }
    // A preset result changes only what is returned here; LoginSucceeded still goes by the
    // connection itself.
    return showLoginResult_.value_or(connection_ != nullptr);
}

bool ScriptedLogin::LoginSucceeded() {
    calls_ << QStringLiteral("LoginSucceeded");
    return connection_ != nullptr;
}

db::ConnectionPtr ScriptedLogin::LoginConnection() {
    calls_ << QStringLiteral("LoginConnection");
    return connection_;
}

}  // namespace services
