// Reading and writing TableGrams: bytes in memory, with file helpers on top, and the same
// a run of rows at a time for files of any size.
#pragma once

#include "adtg/error.h"
#include "adtg/tablegram.h"

#include <QByteArrayView>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QIODevice;

namespace adtg {

struct ReadOptions {
    int codePage = 936;  // narrow text of the files these packages come from
    // A large row section is decoded on up to this many threads, each taking runs of whole
    // rows of about `runBytes` bytes; 0 chooses by the machine, 1 decodes on the calling
    // thread alone. The result, and the error of a damaged file, do not depend on either.
    // RowReader hands out runs of whole rows of about this many input bytes (fewer rows where
    // they would take more than four times as much once decoded).
    int threads = 0;
    qsizetype runBytes = qsizetype(1) << 20;
    // The most memory the decoded rows that read() and readFile() keep may take, in bytes;
    // beyond it the read fails with ErrorCode::TooLarge. -1: what keeps the whole read within
    // 4 times the input's size and 64 MB, which no package of real rows comes near; 0: no
    // bound. RowReader keeps no rows, so it has no use for it.
    qint64 rowMemoryLimit = -1;
};

// Decodes a whole flat TableGram. Never reads past `bytes`, never trusts a count beyond what
// the remaining bytes can hold; a fault comes back as an Error with its byte offset.
// Hierarchical (chaptered) files are refused with ErrorCode::Hierarchical.
Result<TableGram> read(QByteArrayView bytes, const ReadOptions& options = {});
Result<TableGram> readFile(const QString& path, const ReadOptions& options = {});

// Encodes a TableGram the way ADO's Save does: deleted rows first, then unchanged and changed
// rows in order, then new rows. A file that ADO wrote comes back byte for byte.
Result<QByteArray> write(const TableGram& gram);
// Writes a new file; an existing `path` is refused with ErrorCode::FileExists, as Save refuses.
Status writeFile(const TableGram& gram, const QString& path);

// Rows of a file in file order, a run at a time.
struct RowRun {
    qint64 first = 0;  // the index in the file (from 0) of rows[0]
    std::vector<Row> rows;
    // What RowReader's prepare step made of the rows; empty without one. The reader keeps what
    // the step left here for a run before, for the step to use again (its buffers, say).
    std::any prepared;
};

// Reads a TableGram the way read() does, with the same checks and the same errors, but hands
// the rows out a run at a time, so that a file of any size is read in the same memory: about
// two runs per thread are on their way at once. With more than one thread the runs are
// decoded ahead, on threads of the reader's own, while the caller works on the run before.
class RowReader {
public:
    explicit RowReader(const ReadOptions& options = {});
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Reads the descriptors: of the file at `path`, or of `bytes`, which must stay as they are
    // while the reader lives. Once.
    Status openFile(const QString& path);
    Status open(QByteArrayView bytes);
    // The same from the start of a device that is open for reading and stays open while the
    // reader lives: a file the caller holds open, say, so that what it reads is the file it
    // opened even when another takes its name meanwhile.
    Status open(QIODevice* device);

    // The descriptors as read: all of the TableGram but its rows.
    const TableGram& header() const;

    // Work that is to be done on each run on the thread that decoded it, before next() hands
    // it out, so that it goes on beside the decoding (the rows encoded, say, and dropped).
    // Called for several runs at once, in any order; what it throws, next() throws when that
    // run's turn comes. Set before the first next().
    void setPrepare(std::function<void(RowRun&)> prepare);

    // Decodes the values of these columns (indices into header().columns) alone; the values
    // of the others are read as null, their bytes stepped over with the same checks, so that
    // a damaged file fails as it does when read whole. For a reader that needs one column of
    // every row. Set after opening, before the first next(); later it changes nothing.
    void decodeOnly(std::span<const size_t> columns);

    // The next run, nullptr once the final token has been read. A fault in the file comes back
    // as its Error in place of the run it lies in, and every later call gives it again. The run
    // is the reader's and stays as it is until the next call.
    Result<RowRun*> next();

private:
    friend Result<TableGram> read(QByteArrayView, const ReadOptions&);
    friend Result<TableGram> readFile(const QString&, const ReadOptions&);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes a TableGram as write() does, rows in runs as they come: the descriptors first, then
// the rows, and the row count of the result descriptor put in at the end. Rows that come
// where ADO would not write them (a deleted row after a kept one, a kept row after a new one)
// go aside, to temporary files, and are put in their place at the end, so that the bytes are
// write()'s for the same rows in any order; rows that come in ADO's order, as every file ADO
// wrote has them, are written as they come. No row is held in memory.
class RowWriter {
public:
    RowWriter();
    ~RowWriter();  // a file that was not finished is removed
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // Starts a new file with the descriptors of `header` (its rows are not written). The file
    // is written under a temporary name beside `path` and takes its name in finish(), which
    // refuses (ErrorCode::FileExists) a `path` that exists by then, as an existing `path` is
    // refused here.
    Status create(const TableGram& header, const QString& path);
    // The same on a device that is open for reading and writing and can seek, from its
    // current position on, for bytes in memory (a QBuffer) or a file of the caller's.
    Status start(const TableGram& header, QIODevice* device);

    // Rows in file order, as many at a time as the caller likes.
    Status append(std::span<const Row> rows);

    // Rows encoded apart from the writer, for encoding runs on several threads at once:
    // encode() may be called from any thread between the start and finish(), and its runs are
    // appended in file order. `first` is the index (from 0) of rows[0] among all the rows
    // written, which errors name; `into` is overwritten, and its memory used again.
    class Encoded;
    Status encode(std::span<const Row> rows, qint64 first, Encoded& into) const;
    Status append(const Encoded& run);

    // Writes the final token and the row count; create()'s file then takes its name.
    Status finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Rows in the bytes of the file, with what the writer needs to put them in their place.
class RowWriter::Encoded {
public:
    qsizetype size() const { return bytes_.size(); }

private:
    friend class RowWriter;
    QByteArray bytes_;
    // Runs of rows that ADO writes in the same part of the file (deleted, kept, new): the part
    // and where its bytes end.
    struct Part {
        int part;
        qsizetype end;
    };
    std::vector<Part> parts_;
    qint64 first_ = 0;
    qint64 rows_ = 0;
    quint32 live_ = 0;
};

}  // namespace adtg
