// A message box that passes every message on to the one that was current and keeps what was
// shown: a transfer that stopped can then say why, in its journal line or a batch summary.
#pragma once

#include "services/messagebox.h"

#include <QString>

namespace engine {

class MessageLog : public services::MessageBoxService {
public:
    // Current from now on, until it goes.
    MessageLog() : next_(services::MessageBoxService::current()), scope_(*this) {}

    services::MsgAnswer show(const QString& text, const QString& title, services::MsgIcon icon,
                             services::MsgButtons buttons) override {
        const services::MsgAnswer answer = next_.show(text, title, icon, buttons);
        last_ = text;
        if (icon == services::MsgIcon::Critical) lastError_ = text;
        answeredNo_ = buttons == services::MsgButtons::YesNo && answer != services::MsgAnswer::Yes;
        return answer;
    }

    // Why a transfer that stopped without an error report stopped: the last message, or
    // "answered No" when that was a question answered No.
    QString refusal() const { return answeredNo_ ? QStringLiteral("answered No") : last_; }
    // The text of the last error report.
    const QString& lastError() const { return lastError_; }
    void clear() {
        last_.clear();
        lastError_.clear();
        answeredNo_ = false;
    }

private:
    services::MessageBoxService& next_;
    services::MessageBoxScope scope_;
    QString last_;
    QString lastError_;
    bool answeredNo_ = false;
};

}  // namespace engine
