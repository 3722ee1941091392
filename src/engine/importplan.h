// The import plan: what importing packages would do to the database, found by running the
// import itself in a transaction that is always rolled back.
//
// The planner does not imitate the import: it calls CDataHandle::DataInOperate for each
// package, answers its questions as told and records every message, reads the report's rows
// when the import has locked it (before anything is written) and again when the import is
// over, and compares the two. Several packages are planned in one outer transaction, each as
// if the ones before it had been imported; the import's own transaction becomes a savepoint
// of it. Nothing is ever committed.
#pragma once

#include "db/connection.h"
#include "engine/reportrows.h"
#include "services/messagebox.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace engine {

// The outcome words of a transfer: what the plan says an import will do, and what batches
// and the journal say it did.
enum class Outcome {
    Create,   // the report was not in the database and is stored
    Replace,  // the report was there and its rows are replaced by the package's
    Refuse,   // a check or an answer stops it; nothing is written
    Fail,     // an error is reported; nothing is written
};
QString outcomeWord(Outcome outcome);

// A message the import showed, in order, and how it was answered.
struct PlanMessage {
    QString title;
    QString text;
    services::MsgIcon icon = services::MsgIcon::None;
    bool question = false;  // a Yes/No question
    bool answeredYes = false;
};

struct PackagePlan {
    QString package;  // the package base, as it was given
    Outcome action = Outcome::Refuse;
    // For a refusal the message that stopped it ("answered No" after a question answered No),
    // for a failure the text of the error report; empty otherwise.
    QString message;
    // The report as the package names it (empty when the import did not get as far as
    // reading its id), and what the import changes about it.
    QString reportId;
    QString reportName;
    std::optional<QString> renamedTo;
    std::optional<QString> groupFilled;
    bool settingsAdded = false;  // the two data-source settings of a data report
    // For a replace (or a create that finds rows of the report without its index row): the
    // folder its backup would be written to (engine/journal.h).
    std::optional<QString> backup;
    QList<PlanMessage> messages;
    std::vector<TableDiff> tables;  // the four tables in package order, once the id is known
    QStringList warnings;
    // The report's rows of the four tables before and after the import, in package order.
    std::vector<TableRows> before;
    std::vector<TableRows> after;
};

// Plans importing packages into the report group the facade was given (ModMain's connection
// and group). Questions are answered `answer` (Yes or No) and messages are recorded, not
// shown; error reports are recorded and not echoed.
class ImportPlanner {
public:
    explicit ImportPlanner(services::MsgAnswer answer) : answer_(answer) {}

    // The plan of each package, in order. Throws SysError when the database cannot begin or
    // roll back the transaction the plan runs in.
    std::vector<PackagePlan> plan(const QStringList& packageBases);

private:
    services::MsgAnswer answer_;
};

// Whether the database has an archive category whose table is `group`, compared as the
// database compares text; true when it cannot be asked (the import then meets that itself).
bool isArchiveCategory(const db::ConnectionPtr& connection, const QString& group);

}  // namespace engine
