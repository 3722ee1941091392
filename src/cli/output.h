// Writing to the standard streams: UTF-8 bytes, flushed at once.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace cli {

void writeOut(const QByteArray& bytes);
void printOut(const QString& text);
// Clears the progress line first, when one is shown.
void printErr(const QString& text);

// One message line on stderr: "reportpack: MESSAGE".
void printError(const QString& message);

// While it lives: the rows the data layer reports read and written, as the one line
// "reportpack: VERB: N rows read, M written" on stderr, rewritten in place, once the work has
// taken more than a second, and only when stderr is a terminal (a log or a pipe gets nothing).
// Every other line printed on stderr clears it first, and so does its end.
class ProgressLine {
public:
    explicit ProgressLine(const QString& verb);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A batch: what it works on now ("package 3 of 10: NAME"), shown ahead of the rows at
    // once and from then on; the rows count from 0 again.
    void setStage(const QString& stage);

    // Whether it shows anything at all: stderr is a terminal.
    static bool stderrIsTerminal();

    class Sink;

private:
    std::unique_ptr<Sink> sink_;
};

}  // namespace cli
