/*
 * Keeps the one process-wide message box pointer and answers through a scripted fallback while
 * none is set.
 */
#include "services/messagebox.h"

#include "services/scripted.h"

#include <cstdio>

namespace services {

namespace {
// Hands out the pointer by reference, so that reading and replacing it work on the same variable.
MessageBoxService*& currentBox() {
    static MessageBoxService* box = nullptr;
    return box;
}
}  // namespace

MessageBoxService::~MessageBoxService() = default;

MessageBoxService& MessageBoxService::current() {
    if (MessageBoxService* box = currentBox()) return *box;
    // Built on the first call that finds no box set, then kept for later ones.
    static ScriptedMessageBox fallback(MsgAnswer::No, stderrSink());
    return fallback;
}

MessageBoxService* MessageBoxService::setCurrent(MessageBoxService* box) {
    MessageBoxService* previous = currentBox();
    currentBox() = box;
    return previous;
}

LineSink stderrSink() {
    return [](const QString& line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    };
}

}  // namespace services
