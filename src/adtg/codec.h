// Reading and writing TableGrams: bytes in memory, with file helpers on top.
#pragma once

#include "adtg/error.h"
#include "adtg/tablegram.h"

#include <QByteArrayView>
#include <QString>

namespace adtg {

struct ReadOptions {
    int codePage = 936;  // narrow text of the files these packages come from
    // A large row section is decoded on up to this many threads, each taking runs of whole
    // rows of about `runBytes` bytes; 0 chooses by the machine, 1 decodes on the calling
    // thread alone. The result, and the error of a damaged file, do not depend on either.
    int threads = 0;
    qsizetype runBytes = qsizetype(1) << 20;
    // The most memory the decoded rows may take, in bytes; beyond it the read fails with
    // ErrorCode::TooLarge. -1: what keeps the whole read within 4 times the input's size and
    // 64 MB, which no package of real rows comes near; 0: no bound.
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

}  // namespace adtg
