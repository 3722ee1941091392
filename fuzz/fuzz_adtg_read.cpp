// libFuzzer target for the ADTG reader. Whatever the bytes, read() either fails with an error or
// gives a TableGram that write() can encode; those bytes must read back, and encoding the
// re-read TableGram must give the same bytes again. Read with its rows cut into short runs on
// two threads, and handed out in short runs on one, the input must fail with the same error or
// give the same rows. Anything else aborts, so the input is kept.
#include "adtg/codec.h"

#include <QBuffer>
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

bool sameError(const adtg::Error& a, const adtg::Error& b) {
    return a.code == b.code && a.offset == b.offset && a.message == b.message;
}

// The input read by RowReader in short runs on one thread, each run written as it comes. A
// fault in reading comes back as it is; one in writing the rows that were read aborts.
adtg::Result<QByteArray> readAndWriteInRuns(QByteArrayView input, std::size_t size) {
    adtg::ReadOptions options;
    options.threads = 1;
    options.runBytes = qsizetype(1 + size % 13);
    adtg::RowReader reader(options);
    if (const auto open = reader.open(input); !open) return open.error();
    QBuffer bytes;
    bytes.open(QIODevice::ReadWrite);
    adtg::RowWriter writer;
    if (const auto s = writer.start(reader.header(), &bytes); !s)
        fail("descriptors that were read cannot be written", &s.error());
    for (;;) {
        const auto run = reader.next();
        if (!run) return run.error();
        if (!run.value()) break;
        if (const auto s = writer.append(run.value()->rows); !s)
            fail("rows that were read cannot be written in runs", &s.error());
    }
    if (const auto s = writer.finish(); !s)
        fail("rows written in runs cannot be finished", &s.error());
    return bytes.data();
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
    const auto streamed = readAndWriteInRuns(input, size);
    if (!first) {
        if (inRuns) fail("the input fails, but not when read in runs", &first.error());
        if (streamed) fail("the input fails, but not when handed out in runs", &first.error());
        if (!sameError(first.error(), inRuns.error()))
            fail("read in runs, the input fails otherwise", &inRuns.error());
        if (!sameError(first.error(), streamed.error()))
            fail("handed out in runs, the input fails otherwise", &streamed.error());
        return 0;
    }
    if (!streamed) fail("the input reads, but not when handed out in runs", &streamed.error());
    if (!inRuns) fail("the input reads, but not in runs", &inRuns.error());

    const auto bytes = adtg::write(first.value());
    if (!bytes) fail("a TableGram that was read cannot be written", &bytes.error());
    const auto bytesInRuns = adtg::write(inRuns.value());
    if (!bytesInRuns || bytesInRuns.value() != bytes.value())
        fail("read in runs, the input gives other rows");
    if (streamed.value() != bytes.value())
        fail("handed out and written in runs, the input gives other bytes");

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
