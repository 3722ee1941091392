/*
 * Sends bytes to stdout and stderr, flushing after each write; text for stderr goes out under
 * errMutex, after the progress line is blanked.
 */
#include "cli/output.h"

#include "cli/output_progress.h"
#include "cli/texts.h"

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

void write(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

qsizetype shownWidth = 0;  // 0: no progress line is shown

}  // namespace

std::mutex errMutex;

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
    // Keeps the widest line since the last clear: after 40 bytes and then 30, it stays 40, so
    // clearing blanks all 40.
    shownWidth = std::max(width, shownWidth);
}

void writeOut(const QByteArray& bytes) {
    write(stdout, bytes);
}

void printOut(const QString& text) {
    write(stdout, text.toUtf8());
}

// Takes errMutex itself, and a std::mutex is not recursive, so a caller must not already hold it.
void printErr(const QString& text) {
    const std::lock_guard<std::mutex> lock(errMutex);
    clearShownLocked();
    write(stderr, text.toUtf8());
}

void printError(const QString& message) {
    printErr(QLatin1String(text::kProgram) + QLatin1String(": ") + message + QLatin1Char('\n'));
}

}  // namespace cli
