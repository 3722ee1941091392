// Modal message boxes: a text, a title, an icon and OK or Yes/No in, the button pressed out.
// The engine reaches the person only through the current instance, so the command line and
// the tests answer in place of a person.
//
// The interface is not called MessageBox: windows.h defines that name as a macro.
#pragma once

#include <QString>

#include <functional>

namespace services {

// The values are those of the classic message-box constants.
enum class MsgButtons { OK = 0, YesNo = 4 };
enum class MsgIcon { None = 0, Critical = 16, Question = 32, Warning = 48, Information = 64 };
enum class MsgAnswer { OK = 1, Yes = 6, No = 7 };

class MessageBoxService {
public:
    virtual ~MessageBoxService();

    // Shows the message modally and returns the button pressed.
    virtual MsgAnswer show(const QString& text, const QString& title, MsgIcon icon,
                           MsgButtons buttons) = 0;

    // The process-wide instance set by the program's start or a test. Not owned. When none is
    // set, a fallback prints each message on stderr, answers OK to OK and No to a question.
    static MessageBoxService& current();
    // Returns the instance that was current before (nullptr for the fallback).
    static MessageBoxService* setCurrent(MessageBoxService* box);
};

// Makes a box current for the lifetime of the guard, then restores the previous one.
class MessageBoxScope {
public:
    explicit MessageBoxScope(MessageBoxService& box)
        : previous_(MessageBoxService::setCurrent(&box)) {}
    ~MessageBoxScope() { MessageBoxService::setCurrent(previous_); }
    MessageBoxScope(const MessageBoxScope&) = delete;
    MessageBoxScope& operator=(const MessageBoxScope&) = delete;

private:
    MessageBoxService* previous_;
};

// Where non-interactive output goes: one call per message, without a final line end (a
// message's own line breaks stay in it).
using LineSink = std::function<void(const QString& line)>;
// Writes each message as UTF-8 to stderr, followed by a line end, flushed at once.
LineSink stderrSink();

}  // namespace services
