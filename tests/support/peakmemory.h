// The process's own memory as the kernel counts it, for the tests that bound what a reading
// takes: header-only, so that the codec's tests use it without the database support.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace testsupport {

// A field of /proc/self/status in kB (VmRSS, VmHWM), or nothing where it cannot be read.
inline std::optional<qint64> statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ')[0].toLongLong();
    return std::nullopt;
}

// Sets the peak (VmHWM) back to what the process holds now; false where the kernel does not
// let it.
inline bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Runs `work` and gives what it added to the process's peak memory, in bytes; nothing where
// the peak cannot be set back first.
template <class F>
std::optional<qint64> peakGrowth(F work) {
    if (!resetPeak()) return std::nullopt;
    const std::optional<qint64> before = statusKb("VmRSS");
    work();
    const std::optional<qint64> peak = statusKb("VmHWM");
    if (!before || !peak) return std::nullopt;
    return (*peak - *before) * 1024;
}

}  // namespace testsupport
