// The progress line of the transfers, fed by the data layer's progress reports; linked only with
// the verbs that use a database.
#include "cli/output.h"
#include "cli/output_progress.h"
#include "cli/texts.h"
#include "db/progress.h"

#include <QElapsedTimer>

#include <cstdio>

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

}  // namespace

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
