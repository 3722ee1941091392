// Batches: every report of a group out into a folder of packages, and a folder of packages
// in. Each report is a transfer of its own, as a single export or import is (its own
// transaction, its own backup and journal line), so that locks are held briefly and no report
// is ever half-written; one that fails or is refused does not stop the others unless asked.
#pragma once

#include "engine/exportmodes.h"
#include "engine/importplan.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace engine {

// The file listing a folder's packages that a batch export writes, and a batch import and a
// plan follow when it is there.
inline const QString kBatchIndexFile = QStringLiteral("index.json");

struct BatchItem {
    QString package;  // the package base
    Outcome outcome = Outcome::Refuse;
    QString message;  // for refuse and fail: why
    QString reportId;
    QString reportName;  // as stored or written
    std::optional<QString> renamedTo;
    std::optional<QString> groupFilled;
    std::array<qint64, 4> rows{};  // the rows of the four files moved
    QString journalEntry;          // an import's journal line; empty when none
};

struct BatchSummary {
    QString batch;  // the id in every journal line of the batch
    std::vector<BatchItem> items;
    bool stopped = false;  // --stop-on-error ended it before the last package
    qsizetype count(Outcome outcome) const;
};

// Told before each transfer of a batch: n of total (from 1), and what it moves.
using BatchProgress = std::function<void(qsizetype n, qsizetype total, const QString& what)>;
// Told after each.
using BatchDone = std::function<void(qsizetype n, qsizetype total, const BatchItem& item)>;

// The packages of a folder, in the order a batch takes them: that of index.json when the
// folder has one, else every .RDA (any letter case) in name order. Throws SysError when
// index.json does not parse or names a package outside the folder (a path, "..", a hidden
// name), or when the folder cannot be read.
QStringList batchPackages(const QString& folder);

// Imports the packages one after another into the group the facade was given (ModMain's
// connection and group); questions are answered by the current message box, as for a single
// import. With stopOnError the first package that fails or is refused ends the batch.
BatchSummary importBatch(const QStringList& packageBases, bool stopOnError,
                         const BatchProgress& progress = {}, const BatchDone& done = {});

struct BatchExportRequest {
    QString folder;  // an existing folder
    QString group;   // the group whose reports go out; empty with allGroups
    bool allGroups = false;
    ExportMode mode = ExportMode::Complete;
    bool asNewReports = false;  // each gets a new id, and a name 新报表N no other has
    bool stopOnError = false;
};

// Exports every report of the group (by name, then id) as a package of the folder named from
// the report's name, and writes the folder's index.json. Throws SysError when the reports
// cannot be listed or index.json cannot be written.
BatchSummary exportBatch(const BatchExportRequest& request, const BatchProgress& progress = {},
                         const BatchDone& done = {});

// A report's name as a package name: the characters a package name cannot hold and "." each
// replaced by "_", so that no name ends in a package extension, cut to 200 bytes of UTF-8; "_"
// for an empty one.
QString packageNameFor(const QString& reportName);

}  // namespace engine
