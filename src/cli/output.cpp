#include "cli/output.h"

#include "cli/texts.h"

#include <cstdio>

namespace cli {

namespace {

void write(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

void writeOut(const QByteArray& bytes) {
    write(stdout, bytes);
}

void printOut(const QString& text) {
    write(stdout, text.toUtf8());
}

void printErr(const QString& text) {
    write(stderr, text.toUtf8());
}

void printError(const QString& message) {
    printErr(QLatin1String(text::kProgram) + QLatin1String(": ") + message + QLatin1Char('\n'));
}

}  // namespace cli
