/*
 * Swaps the process-wide sink in one atomic step.
 */
#include "db/progress.h"

namespace db::progress {

Sink* install(Sink* sink) {
    // Release pairs with the reporters' acquire loads, so they see a fully built sink.
    return detail::sink.exchange(sink, std::memory_order_acq_rel);
}

}  // namespace db::progress
