#include "cli/output.h"

#include "cli/texts.h"
#include "db/progress.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cli {

namespace {

// The work is shown once it has taken this long, and the line is rewritten at most this often.
constexpr qint64 kShowAfterMs = 1000;
constexpr qint64 kRewriteEveryMs = 100;

void write(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The progress line on stderr: what it shows, guarded with everything written to stderr, so
// that a line printed from any thread first takes it away.
std::mutex errMutex;
qsizetype shownWidth = 0;  // 0: no progress line is shown

// With errMutex held: "\r", blanks over the line, "\r", so the next text starts on an empty
// line.
void clearShownLocked() {
    if (shownWidth == 0) return;
    write(stderr, '\r' + QByteArray(shownWidth, ' ') + '\r');
    shownWidth = 0;
}

void showLocked(const QByteArray& line) {
    // Blanks cover what a longer line before left.
    const qsizetype width = line.size();
    QByteArray bytes = '\r' + line;
    if (width < shownWidth) bytes += QByteArray(shownWidth - width, ' ');
    write(stderr, bytes);
    shownWidth = std::max(width, shownWidth);
}

}  // namespace

void writeOut(const QByteArray& bytes) {
    write(stdout, bytes);
}

void printOut(const QString& text) {
    write(stdout, text.toUtf8());
}

void printErr(const QString& text) {
    const std::lock_guard<std::mutex> lock(errMutex);
    clearShownLocked();
    write(stderr, text.toUtf8());
}

void printError(const QString& message) {
    printErr(QLatin1String(text::kProgram) + QLatin1String(": ") + message + QLatin1Char('\n'));
}

class ProgressLine::Sink : public db::progress::Sink {
public:
    explicit Sink(const QString& verb)
        : prefix_(QLatin1String(text::kProgram) + QLatin1String(": ") + verb) {
        clock_.start();
    }

    void rowsRead(qint64 rows) override {
        const std::lock_guard<std::mutex> lock(errMutex);
        read_ += rows;
        showIfDue();
    }
    void rowsWritten(qint64 rows) override {
        const std::lock_guard<std::mutex> lock(errMutex);
        written_ += rows;
        showIfDue();
    }

    void stage(const QString& text) {
        const std::lock_guard<std::mutex> lock(errMutex);
        stage_ = text;
        read_ = 0;
        written_ = 0;
        shownAt_ = -1;
        show();
    }

private:
    // With errMutex held.
    void showIfDue() {
        const qint64 now = clock_.elapsed();
        if ((now < kShowAfterMs && stage_.isEmpty()) ||
            (shownAt_ >= 0 && now - shownAt_ < kRewriteEveryMs))
            return;
        show();
    }
    void show() {
        shownAt_ = clock_.elapsed();
        const QString head = stage_.isEmpty() ? prefix_ : prefix_ + QLatin1String(": ") + stage_;
        showLocked(
            QString::fromLatin1(text::kProgress).arg(head).arg(read_).arg(written_).toUtf8());
    }

    const QString prefix_;
    QString stage_;
    QElapsedTimer clock_;
    qint64 shownAt_ = -1;
    qint64 read_ = 0;
    qint64 written_ = 0;
};

ProgressLine::ProgressLine(const QString& verb) {
    if (!stderrIsTerminal()) return;
    sink_ = std::make_unique<Sink>(verb);
    db::progress::install(sink_.get());
}

ProgressLine::~ProgressLine() {
    if (!sink_) return;
    db::progress::install(nullptr);
    const std::lock_guard<std::mutex> lock(errMutex);
    clearShownLocked();
}

void ProgressLine::setStage(const QString& stage) {
    if (sink_) sink_->stage(stage);
}

bool ProgressLine::stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace cli
