#include "engine/importplan.h"

#include "engine/cdatahandle.h"
#include "engine/import_texts.h"
#include "engine/journal.h"

#include "db/error.h"
#include "db/recordset.h"
#include "db/sqltext.h"
#include "services/errorreporter.h"
#include "state/modmain.h"
#include "state/package.h"

#include <QFileInfo>
#include <QSqlQuery>

#include <algorithm>
#include <map>

namespace it = engine::importtext;

namespace engine {

namespace {

constexpr char kAnsweredNo[] = "answered No";
constexpr char kNoCategory[] = "the group \"%1\" names no archive category";
constexpr char kNameStillTaken[] =
    "the new name \"%1\" is taken in the group \"%2\" as well: two reports will share it";
constexpr char kOtherRows[] =
    "ROWS OF OTHER REPORTS WOULD CHANGE: %1 holds %2 rows of other reports before the import "
    "and %3 after it";
constexpr char kCannotKeep[] =
    "the folder %1 cannot be written: the import would fail, since it keeps a journal line "
    "(and for a replace a backup) there";
constexpr char kCannotRead[] = "the rows after the import cannot be read: %1";

// Answers as the plan was told and keeps every message, instead of showing it.
class RecordingBox : public services::MessageBoxService {
public:
    explicit RecordingBox(services::MsgAnswer answer) : answer_(answer) {}

    services::MsgAnswer show(const QString& text, const QString& title, services::MsgIcon icon,
                             services::MsgButtons buttons) override {
        PlanMessage m;
        m.title = title;
        m.text = text;
        m.icon = icon;
        m.question = buttons == services::MsgButtons::YesNo;
        m.answeredYes = m.question && answer_ == services::MsgAnswer::Yes;
        messages.append(m);
        // A plain notice gets OK whatever answer the plan was given; only YesNo boxes are
        // questions.
        if (!m.question) return services::MsgAnswer::OK;
        return m.answeredYes ? services::MsgAnswer::Yes : services::MsgAnswer::No;
    }

    QList<PlanMessage> messages;

private:
    services::MsgAnswer answer_;
};

qint64 countOf(db::Connection& connection, const QString& sql) {
    QSqlQuery q = runQuery(connection, sql);
    return q.next() ? q.value(0).toLongLong() : 0;
}

// The rows of the four tables that belong to other reports, per table.
std::vector<qint64> otherRows(db::Connection& connection, const QString& reportId) {
    std::vector<qint64> counts;
    // The null test is needed because in SQL a null report_id compared with <> is neither true nor
    // false, so such rows would go uncounted. The counts follow the order of kPackageFiles, and
    // plan() pairs them by index with the tables of reportRows.
    for (const state::PackageFile& file : state::kPackageFiles)
        counts.push_back(
            countOf(connection, QStringLiteral("select count(*) from %1 where report_id <> %2 or "
                                               "report_id is null")
                                    .arg(QLatin1String(file.table), db::sqlLiteral(reportId))));
    return counts;
}

// What the import lets the plan see while it runs.
class Observer : public CDataHandle::ImportObserver {
public:
    explicit Observer(db::Connection& connection) : connection_(connection) {}

    // IsReportExist calls this once it holds the report's lock and before it deletes anything, so
    // both snapshots show the state the import starts from. An import that stops earlier leaves
    // locked false and the vectors empty.
    void reportLocked(const QString& reportId, const QString& reportName,
                      const QString& packageGroup) override {
        locked = true;
        id = reportId;
        name = reportName;
        group = packageGroup;
        before = reportRows(connection_, reportId);
        othersBefore = otherRows(connection_, reportId);
    }

    bool locked = false;
    QString id;
    QString name;
    QString group;
    std::vector<TableRows> before;
    std::vector<qint64> othersBefore;

private:
    db::Connection& connection_;
};

// Whether a folder could be made and written to, without making it: it is a writable folder,
// or the nearest part of its path that is there is one.
bool couldWrite(const QString& folder) {
    QFileInfo info(folder);
    // Climbs until something exists: for /data/undo/db1 with only /data present, /data is what
    // gets tested. A root is its own parent, which ends the loop when even that is missing.
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath()) return false;
        info = QFileInfo(parent);
    }
    return info.isDir() && info.isWritable();
}

// Restores what the plan changed of the shared engine and reporter, whatever happens.
struct PlanScope {
    // The members are copies or references taken before plan() changes anything; the destructor
    // also runs when plan() throws, so no later import runs with undo switched off or the echo
    // silenced.
    CDataHandle& engine;
    services::ErrorReporter& reporter;
    services::LineSink echo;
    bool recordsUndo;
    ~PlanScope() {
        engine.setImportObserver(nullptr);
        engine.setRecordsUndo(recordsUndo);
        reporter.setEcho(echo);
    }
};

}  // namespace

QString outcomeWord(Outcome outcome) {
    switch (outcome) {
        case Outcome::Create:
            return QStringLiteral("create");
        case Outcome::Replace:
            return QStringLiteral("replace");
        case Outcome::Refuse:
            return QStringLiteral("refuse");
        case Outcome::Fail:
            break;
    }
    return QStringLiteral("fail");
}

bool isArchiveCategory(const db::ConnectionPtr& connection, const QString& group) {
    try {
        db::Recordset rs;
        rs.setCursorLocation(db::adUseClient);
        rs.open(QStringLiteral("select e_table_name from class_entity_relation where "
                               "e_table_name = ") +
                    db::sqlLiteral(group),
                connection, db::adOpenStatic, db::adLockOptimistic);
        return rs.recordCount() > 0;
    } catch (const std::exception&) {
        // A failed lookup counts as a category, so that an unreadable table gives no warning about
        // the group.
        return true;
    }
}

std::vector<PackagePlan> ImportPlanner::plan(const QStringList& packageBases) {
    const db::ConnectionPtr connection = ModMain::gDbConn;
    if (!connection) throw db::SysError(db::errnum::InvalidArgument, it::kNoConnection);
    db::Connection& conn = *connection;
    const QString group = ModMain::gReportGroupId;
    QStringList groupWarnings;
    // Done before the outer transaction begins, since on PostgreSQL a failed statement would end
    // that transaction for the packages too.
    if (group != it::kStatisticsGroup && !isArchiveCategory(connection, group))
        groupWarnings << QString::fromLatin1(kNoCategory).arg(group);

    CDataHandle& engine = ModMain::gDataHandle();
    services::ErrorReporter& reporter = ModMain::gErrReporter();
    const PlanScope restore{engine, reporter, reporter.echo(), engine.recordsUndo()};
    // Only the echo is silenced; reports are still counted, and the plan tells a failure from a
    // refusal by that count.
    reporter.setEcho({});
    // A plan keeps nothing: no backup, no journal line. It says where a replace's backup goes.
    const bool backups = engine.recordsUndo();
    // Has to follow the reading of backups above. With undo off, DataInOperate goes straight to
    // ImportInTransaction, which then skips WriteJournal and writeBackup.
    engine.setRecordsUndo(false);
    const QString backupFolder = databaseFolder(conn);
    // Without undo recording a real import needs no folder, so its state is not looked at.
    const bool canKeep = !backups || couldWrite(backupFolder);
    RecordingBox box(answer_);
    const services::MessageBoxScope boxScope(box);

    std::map<QString, QStringList> keys;
    const auto keyOf = [&](const QString& table) -> const QStringList& {
        auto found = keys.find(table);
        // Each table's primary key is queried once for the whole list of packages. References into
        // a std::map stay valid when later tables are added.
        if (found == keys.end()) found = keys.emplace(table, primaryKey(conn, table)).first;
        return found->second;
    };

    std::vector<PackagePlan> plans;
    // The import's own begin and commit nest inside this transaction, so its commit keeps nothing
    // for good. If two packages hold the same new report, the first is planned as a create and the
    // second as a replace.
    conn.beginTransaction();
    try {
        for (const QString& base : packageBases) {
            PackagePlan p;
            p.package = base;
            p.warnings = groupWarnings;
            box.messages.clear();
            // A fresh observer for each package, so that one that stops before the lock does not
            // show the previous package's rows.
            Observer observer(conn);
            engine.setImportObserver(&observer);
            const qsizetype reportsBefore = ModMain::gErrReporter().reportsMade();
            ModMain::gPackageBase = base;
            const bool done = engine.DataInOperate();
            engine.setImportObserver(nullptr);
            // DataInOperate returns false both for a refusal and for an error; only an error
            // raises the number of reports made.
            const bool failed = ModMain::gErrReporter().reportsMade() > reportsBefore;
            p.messages = box.messages;

            if (failed) {
                p.action = Outcome::Fail;
                for (const PlanMessage& m : p.messages)
                    if (m.icon == services::MsgIcon::Critical) p.message = m.text;
            } else if (!done) {
                p.action = Outcome::Refuse;
                // The last message is the one that stopped the import: a question answered No
                // gives the fixed text, a notice such as the missing files gives its own.
                if (!p.messages.isEmpty())
                    p.message = p.messages.back().question && !p.messages.back().answeredYes
                                    ? QString::fromLatin1(kAnsweredNo)
                                    : p.messages.back().text;
            } else {
                // The test of locked protects front(): a package whose index file has no row
                // passes IsReportExist without reaching the observer. Rows found only in
                // report_data, say, leave this false, so the outcome is a create, yet anyBefore
                // still names a backup folder.
                const bool existed = observer.locked && !observer.before.front().rows.empty();
                p.action = existed ? Outcome::Replace : Outcome::Create;
                // A replace keeps what it deletes; so does a create that finds rows of the
                // report without its index row.
                const bool anyBefore =
                    std::any_of(observer.before.begin(), observer.before.end(),
                                [](const TableRows& t) { return !t.rows.empty(); });
                if (anyBefore && backups) p.backup = backupFolder;
                if (!canKeep) p.warnings << QString::fromLatin1(kCannotKeep).arg(backupFolder);
            }

            if (observer.locked) {
                p.reportId = observer.id;
                p.reportName = observer.name;
                p.before = observer.before;
                try {
                    // Read before the outer rollback, while the imported rows are still visible.
                    // After a refusal or failure the import has undone its own part, so the rows
                    // should match the earlier ones.
                    p.after = reportRows(conn, observer.id);
                    const std::vector<qint64> othersAfter = otherRows(conn, observer.id);
                    for (size_t k = 0; k < p.after.size(); ++k) {
                        p.tables.push_back(
                            compareRows(p.before[k], p.after[k], keyOf(p.after[k].table)));
                        // With 120 rows of other reports before and 121 after, the warning names
                        // the table and both numbers.
                        if (othersAfter[k] != observer.othersBefore[k])
                            p.warnings << QString::fromLatin1(kOtherRows)
                                              .arg(p.after[k].table)
                                              .arg(observer.othersBefore[k])
                                              .arg(othersAfter[k]);
                    }
                } catch (const db::SysError& e) {
                    // The package keeps its outcome and whatever tables were compared so far; the
                    // remaining packages are still planned.
                    p.warnings << QString::fromLatin1(kCannotRead).arg(e.description());
                }
            }

            if (done) {
                const CDataHandle::Transferred& imported = engine.imported();
                if (!engine.renamedTo().isEmpty()) {
                    p.renamedTo = engine.renamedTo();
                    // The report itself is left out by its id, so a count of 1 already means that
                    // another report in the group has the new name. The query uses the trimmed
                    // name, while the warning shows it as given.
                    const qint64 others = countOf(
                        conn,
                        QStringLiteral("select count(*) from report_index where "
                                       "report_group_id = %1 and report_name = %2 and "
                                       "report_id <> %3")
                            .arg(db::sqlLiteral(group), db::sqlLiteral(p.renamedTo->trimmed()),
                                 db::sqlLiteral(p.reportId)));
                    if (others > 0)
                        p.warnings << QString::fromLatin1(kNameStillTaken).arg(*p.renamedTo, group);
                }
                // The package named no group but the stored report has one, so the import supplied
                // it; CDataHandle::groupFilled follows the same rule.
                if (observer.group.isEmpty() && !imported.reportGroup.trimmed().isEmpty())
                    p.groupFilled = imported.reportGroup.trimmed();
                p.settingsAdded = engine.groupAssigned();
            }
            plans.push_back(std::move(p));
        }
    } catch (...) {
        // A failing rollback is swallowed so that the caller gets the first error, which the bare
        // throw passes on; no plans are returned then.
        try {
            conn.rollback();
        } catch (const std::exception&) {
        }
        throw;
    }
    // Success ends in a rollback too, which is what makes this a plan. It stands outside the try,
    // so its own failure reaches the caller instead of the plans.
    conn.rollback();
    return plans;
}

}  // namespace engine
