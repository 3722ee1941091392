// How far a long transfer has got, for a person watching it: the data layer tells the rows it
// has read (a package file decoded, a select's rows in) and written (rows inserted, a package
// file saved) to one sink for the whole process, which the command line installs.
//
// Each report covers many rows: a file or a select as a whole, a batch of an insert. With no
// sink installed a report is one atomic load, so the bulk paths pay nothing for it.
#pragma once

#include <QtGlobal>

#include <atomic>

namespace db::progress {

class Sink {
public:
    virtual ~Sink() = default;
    // `rows` more rows were read or written. Called on the thread that did the work, whichever
    // that is, so an implementation that shows them must be safe to call from any thread.
    virtual void rowsRead(qint64 rows) = 0;
    virtual void rowsWritten(qint64 rows) = 0;
};

// The rows an insert sends between two reports: small enough to move a line on a screen
// several times a second, large enough that the report costs nothing next to the rows.
inline constexpr qint64 kRowsPerReport = 8192;

namespace detail {
inline std::atomic<Sink*> sink{nullptr};
}  // namespace detail

// Makes `sink` the one that gets the reports (nullptr: none); returns the one before. The
// caller keeps `sink` alive until it is replaced.
Sink* install(Sink* sink);

inline void rowsRead(qint64 rows) {
    if (Sink* s = detail::sink.load(std::memory_order_acquire)) s->rowsRead(rows);
}
inline void rowsWritten(qint64 rows) {
    if (Sink* s = detail::sink.load(std::memory_order_acquire)) s->rowsWritten(rows);
}

// Installs a sink for the length of a scope and puts the one before back at its end.
class ScopedSink {
public:
    explicit ScopedSink(Sink& sink) : previous_(install(&sink)) {}
    ~ScopedSink() { install(previous_); }
    ScopedSink(const ScopedSink&) = delete;
    ScopedSink& operator=(const ScopedSink&) = delete;

private:
    Sink* previous_;
};

}  // namespace db::progress
