// The services as a script plays them: the command line and the tests answer in place of a
// person, and every message and dialog shown is recorded.
#pragma once

#include "db/error.h"
#include "services/filedialog.h"
#include "services/loginservice.h"
#include "services/messagebox.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

namespace services {

// Answers questions from a queue, and with the default answer once the queue is empty. An OK
// box is answered OK and takes nothing from the queue.
class ScriptedMessageBox : public MessageBoxService {
public:
    struct Message {
        QString title;
        QString text;
        MsgIcon icon = MsgIcon::None;
        MsgButtons buttons = MsgButtons::OK;
        MsgAnswer answer = MsgAnswer::OK;  // what the script answered
    };

    // With an echo, each message is also written as "TITLE: TEXT".
    explicit ScriptedMessageBox(MsgAnswer defaultAnswer = MsgAnswer::No, LineSink echo = {});

    MsgAnswer show(const QString& text, const QString& title, MsgIcon icon,
                   MsgButtons buttons) override;

    void queueAnswer(MsgAnswer answer) { answers_.push_back(answer); }
    void setDefaultAnswer(MsgAnswer answer) { defaultAnswer_ = answer; }
    void setEcho(LineSink echo) { echo_ = std::move(echo); }
    qsizetype pendingAnswers() const { return qsizetype(answers_.size()); }

    const QList<Message>& messages() const { return messages_; }
    void clear() { messages_.clear(); }

private:
    std::deque<MsgAnswer> answers_;
    MsgAnswer defaultAnswer_;
    LineSink echo_;
    QList<Message> messages_;
};

// Chooses names from a queue; an empty queue, or a queued cancel, cancels.
class ScriptedFileDialog : public FileDialog {
public:
    void queueChoice(const QString& fileName) { choices_.push_back({false, fileName}); }
    void queueCancel() { choices_.push_back({true, QString()}); }

    // Every showing, with the members as they stood when it opened.
    const QList<FileDialogRequest>& requests() const { return requests_; }

protected:
    std::optional<QString> choose(const FileDialogRequest& request) override;

private:
    struct Choice {
        bool cancel;
        QString fileName;
    };
    std::deque<Choice> choices_;
    QList<FileDialogRequest> requests_;
};

// A login that succeeds with a given connection string (opened by ShowLogin) or a connection
// already open, or that fails.
class ScriptedLogin : public LoginService {
public:
    static ScriptedLogin withConnectionString(const QString& connectionString);
    static ScriptedLogin withConnection(db::ConnectionPtr connection);
    static ScriptedLogin failing();

    // What ShowLogin returns; by default whether the login succeeded. Its callers ignore it.
    void setShowLoginResult(bool result) { showLoginResult_ = result; }

    // Opens the connection from the string when there is one; a connection that does not
    // open makes the login fail, and lastError() keeps why.
    bool ShowLogin() override;
    bool LoginSucceeded() override;
    db::ConnectionPtr LoginConnection() override;

    // The operations in the order they were called: "ShowLogin", "LoginSucceeded",
    // "LoginConnection".
    const QStringList& calls() const { return calls_; }
    const std::optional<db::SysError>& lastError() const { return lastError_; }

private:
    ScriptedLogin() = default;

    QString connectionString_;
    db::ConnectionPtr connection_;
    std::optional<bool> showLoginResult_;
    std::optional<db::SysError> lastError_;
    QStringList calls_;
};

}  // namespace services
