// libFuzzer target for the ADTG reader. Whatever the bytes, read() either fails with an error or
// gives a TableGram that write() can encode; those bytes must read back, and encoding the
// re-read TableGram must give the same bytes again. Read with its rows cut into short runs on
// two threads, the input must fail with the same error or give the same rows. Anything else
// aborts, so the input is kept.
#include "adtg/codec.h"

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const adtg::Error* error = nullptr) {
    std::fprintf(stderr, "fuzz_adtg_read: %s", what);
    if (error) std::fprintf(stderr, ": %s", qPrintable(error->toString()));
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView input(data, qsizetype(size));
    adtg::ReadOptions one;
    one.threads = 1;
    const auto first = adtg::read(input, one);
    adtg::ReadOptions runs;
    runs.threads = 2;
    runs.runBytes = qsizetype(1 + size % 61);
    const auto inRuns = adtg::read(input, runs);
    if (!first) {
        if (inRuns) fail("the input fails, but not when read in runs", &first.error());
        const adtg::Error& a = first.error();
        const adtg::Error& b = inRuns.error();
        if (a.code != b.code || a.offset != b.offset || a.message != b.message)
            fail("read in runs, the input fails otherwise", &b);
        return 0;
    }
    if (!inRuns) fail("the input reads, but not in runs", &inRuns.error());

    const auto bytes = adtg::write(first.value());
    if (!bytes) fail("a TableGram that was read cannot be written", &bytes.error());
    const auto bytesInRuns = adtg::write(inRuns.value());
    if (!bytesInRuns || bytesInRuns.value() != bytes.value())
        fail("read in runs, the input gives other rows");

    const auto second = adtg::read(bytes.value());
    if (!second) fail("the written bytes do not read back", &second.error());

    const auto again = adtg::write(second.value());
    if (!again) fail("the re-read TableGram cannot be written", &again.error());

    if (again.value() != bytes.value()) {
        const QByteArray& a = bytes.value();
        const QByteArray& b = again.value();
        const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        std::fprintf(stderr,
                     "fuzz_adtg_read: second encoding differs from the first at byte %lld "
                     "(%lld vs %lld bytes)\n",
                     static_cast<long long>(diff.first - a.begin()),
                     static_cast<long long>(a.size()), static_cast<long long>(b.size()));
        std::abort();
    }
    return 0;
}
