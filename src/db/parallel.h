// Work on many rows at once, spread over the machine's cores.
#pragma once

#include "adtg/threads.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <vector>

namespace db {

// Calls part(begin, end) for consecutive parts of [0, n), each of at least `smallest` items
// (one part when n is smaller), on as many threads as the machine has cores up to 8, this
// thread and kept ones among them, and returns when all parts are done. The parts must not touch
// shared state. What a part throws is rethrown here, the earliest part's first.
template <class Part>
void inParts(size_t n, size_t smallest, Part part) {
    const size_t cores = std::clamp<size_t>(adtg::hardwareThreads(), 1, 8);
    const size_t parts = std::clamp<size_t>(n / std::max<size_t>(smallest, 1), 1, cores);
    if (parts == 1) {
        part(size_t(0), n);
        return;
    }
    std::vector<std::exception_ptr> failures(parts);
    const auto run = [&](size_t k) {
        try {
            part(n * k / parts, n * (k + 1) / parts);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<adtg::Thread> threads;
    size_t started = 1;
    try {
        for (; started < parts; ++started) threads.emplace_back([&run, started] { run(started); });
    } catch (...) {
        // The parts no thread could be started for are done here.
    }
    run(0);
    for (size_t k = started; k < parts; ++k) run(k);
    for (adtg::Thread& t : threads) t.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

}  // namespace db
