// The undo of a journal entry. It trusts neither the journal nor the backup folder blindly: the
// journal is a text file a person may edit, and a backup is only put back when it lies in the
// database's own folder, decodes whole, fits the tables by position and holds rows of the
// entry's report alone. The report must also still be as the entry left it, since an undo
// removes all of its rows: whatever changed since would go with them.
#include "engine/undo.h"

#include "engine/import_texts.h"
#include "engine/packagecheck.h"
#include "engine/reportrows.h"

#include "db/catalog.h"
#include "db/error.h"
#include "db/lockwait.h"
#include "db/recordset.h"
#include "db/sqladapter.h"
#include "db/sqltext.h"
#include "state/blanks.h"
#include "state/modmain.h"
#include "state/package.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace it = engine::importtext;

namespace engine {

namespace {

// ---- what an undo says when it will not run (%1 is always the entry's id) ----
// %2 the journal file.
const QString kNoEntry = QStringLiteral("no entry %1 in the journal %2");
// %2 the journal file, %3 its lines.
const QString kEntryTwice =
    QStringLiteral("entry %1 stands on more than one line of the journal %2 (lines %3)");
// %2 the entry's database, %3 the connection's.
const QString kOtherDatabase =
    QStringLiteral("entry %1 is of another database (%2), not of this one (%3)");
// %2 "refused" or "failed", %3 why.
const QString kChangedNothing = QStringLiteral("entry %1 changed nothing: the import %2 (%3)");
// %2 the action.
const QString kUnknownAction =
    QStringLiteral("entry %1 has the action \"%2\", which cannot be undone");
const QString kNoReport = QStringLiteral("entry %1 names no report");
// %2 what is wrong with the backup.
const QString kBadBackup = QStringLiteral("entry %1: its backup cannot be put back: %2");
// %1 the file, %2 the codec's reason.
const QString kUndecodable = QStringLiteral("%1 does not decode: %2");
// %1 the file, %2 the column (from 1), %3 the file's column, %4 the table, %5 the table's.
const QString kOtherColumn = QStringLiteral("%1 has \"%3\" as column %2, where %4 has \"%5\"");
// %1 the file, %2 its columns, %3 the table, %4 the table's columns.
const QString kMoreColumns = QStringLiteral("%1 has %2 columns, %3 only %4");
// %1 the file, %2 the row (from 1), %3 the row's report id, %4 the entry's.
const QString kForeignRow = QStringLiteral("%1 row %2 is of report \"%3\", not of \"%4\"");
// %1 the report id, %2 the entry's id, %3 the tables, %4 kDiffers or kDiffer.
const QString kChanged = QStringLiteral("report %1 is no longer as entry %2 left it: %3 %4");
const QString kDiffers = QStringLiteral("differs");
const QString kDiffer = QStringLiteral("differ");
// The message of the undo's own entry when it fails at its commit.
const QString kCommitFailed = QStringLiteral("the commit failed: %1");

// The actions whose entries changed a report, and the two that did not.
const QString kCreate = QStringLiteral("create");
const QString kReplace = QStringLiteral("replace");
const QString kUndo = QStringLiteral("undo");
const QString kRefuse = QStringLiteral("refuse");
const QString kFail = QStringLiteral("fail");

// A backup is saved by this program, which writes text wide; narrow text would be read as the
// import reads it by default.
constexpr int kCodePage = 936;

QString tableName(size_t k) {
    return QLatin1String(state::kPackageFiles[k].table);
}

QString whereReport(const QString& reportId) {
    return it::kWhereReportId + db::sqlLiteral(reportId);
}

QSqlQuery query(db::Connection& connection, const QString& sql) {
    return runQuery(connection, ModMain::gSqlAdapter().AdaptSql(sql));
}

// The report's name and group in report_index; both empty when it has no index row.
struct Named {
    QString name;
    QString group;
};
Named reportNamed(db::Connection& connection, const QString& reportId) {
    QSqlQuery q =
        query(connection, QStringLiteral("select report_name, report_group_id from ") +
                              QLatin1String(it::kReportIndexTable) + whereReport(reportId));
    if (!q.next()) return {};
    return {q.value(0).toString(), q.value(1).toString()};
}

std::array<qint64, 4> rowCounts(db::Connection& connection, const QString& reportId) {
    std::array<qint64, 4> counts{};
    for (size_t k = 0; k < counts.size(); ++k) {
        QSqlQuery q = query(connection, QStringLiteral("select count(*) from ") + tableName(k) +
                                            whereReport(reportId));
        if (q.next()) counts[k] = q.value(0).toLongLong();
    }
    return counts;
}

// The plan, and the files of the backup once they have been read.
struct Prepared {
    UndoPlan plan;
    // The files of the backup, held open from their check to the restore, which reads them
    // again a run at a time.
    std::array<std::shared_ptr<QFile>, 4> backup;
    std::vector<JournalEntry> journal;  // every entry, for an id of its own
};

// What the journal alone decides: the entry is there once, of this database, and changed a
// report.
void findEntry(Prepared& p, const db::Connection& connection, const Journal& journal,
               const QString& entryId) {
    p.journal = journal.read().entries;
    QStringList lines;
    for (const JournalEntry& e : p.journal)
        if (e.id == entryId) {
            p.plan.entry = e;
            lines << QString::number(e.line);
        }
    if (lines.isEmpty()) {
        p.plan.refusal = kNoEntry.arg(entryId, journal.fileName());
        return;
    }
    if (lines.size() > 1) {
        p.plan.refusal =
            kEntryTwice.arg(entryId, journal.fileName(), lines.join(QLatin1String(", ")));
        return;
    }
    const JournalEntry& e = *p.plan.entry;
    const QString identity = databaseIdentity(connection);
    if (e.databaseId != identity) {
        p.plan.refusal = kOtherDatabase.arg(entryId, e.databaseId, identity);
        return;
    }
    if (e.action == kRefuse || e.action == kFail) {
        p.plan.refusal = kChangedNothing.arg(
            entryId, e.action == kRefuse ? QStringLiteral("was refused") : QStringLiteral("failed"),
            e.message);
        return;
    }
    if (e.action != kCreate && e.action != kReplace && e.action != kUndo) {
        p.plan.refusal = kUnknownAction.arg(entryId, e.action);
        return;
    }
    if (e.reportId.isEmpty()) p.plan.refusal = kNoReport.arg(entryId);
}

// A backup file read forward only, from its start.
std::unique_ptr<db::Recordset> openBackupFile(const std::shared_ptr<QFile>& file,
                                              const QString& fileName) {
    auto rows = std::make_unique<db::Recordset>();
    rows->setCursorLocation(db::adUseClient);
    rows->openFile(file, fileName, kCodePage, db::adOpenForwardOnly);
    return rows;
}

// Why the backup cannot be put back as it is; empty when it can. Opens its files into
// `files`. Each is read to its end, none held: a file that does not decode is named before a
// row of another report in any of them.
QString readBackup(const QString& base, const QString& reportId,
                   std::array<std::shared_ptr<QFile>, 4>& files, std::array<qint64, 4>& rows) {
    QString foreign;
    for (size_t k = 0; k < files.size(); ++k) {
        const QString fileName = base + QString(state::kPackageFiles[k].extension);
        auto held = std::make_shared<QFile>(fileName);
        try {
            if (!held->open(QIODevice::ReadOnly))
                throw db::SysError(
                    db::errnum::DatabaseError,
                    QStringLiteral("cannot open %1: %2").arg(fileName, held->errorString()));
            const std::unique_ptr<db::Recordset> file = openBackupFile(held, fileName);
            // Rows of another report would be added to it, or clash with that report's own.
            int idColumn = -1;
            for (int i = 0; i < file->fieldCount() && idColumn < 0; ++i)
                if (state::blankTrimmed(file->field(i).name()).toLower() == it::kIdColumn)
                    idColumn = i;
            qint64 row = 1;
            for (file->moveFirst(); !file->eof(); file->moveNext(), ++row) {
                if (!foreign.isEmpty()) continue;
                const QString id = idColumn < 0 ? QString()
                                                : state::blankTrimmed(importValueText(
                                                      file->field(idColumn).value(), kCodePage));
                if (id != reportId)
                    foreign = kForeignRow.arg(fileName, QString::number(row), id, reportId);
            }
            rows[k] = file->recordCount();
        } catch (const db::SysError& e) {
            return kUndecodable.arg(fileName, e.description());
        }
        files[k] = std::move(held);
    }
    return foreign;
}

// A file's columns must be the table's, in the table's order; the table may have more.
QString columnsFit(db::Connection& connection, const QString& base,
                   const std::array<std::shared_ptr<QFile>, 4>& files) {
    for (size_t k = 0; k < files.size(); ++k) {
        const QString fileName = base + QString(state::kPackageFiles[k].extension);
        const QSqlRecord record = db::tableRecord(connection, tableName(k));
        if (record.isEmpty()) continue;  // the insert says what is wrong with the table
        const std::unique_ptr<db::Recordset> opened = openBackupFile(files[k], fileName);
        db::Recordset& file = *opened;
        if (file.fieldCount() > record.count())
            return kMoreColumns.arg(fileName, QString::number(file.fieldCount()), tableName(k),
                                    QString::number(record.count()));
        for (int i = 0; i < file.fieldCount(); ++i) {
            const QString name = state::blankTrimmed(file.field(i).name()).toLower();
            const QString there = record.fieldName(i).toLower();
            if (name != there)
                return kOtherColumn.arg(fileName, QString::number(i + 1), file.field(i).name(),
                                        tableName(k), there);
        }
    }
    return QString();
}

// What the database and the backup decide, once the entry has passed findEntry.
void checkReport(Prepared& p, const db::ConnectionPtr& connection, const Journal& journal,
                 bool force) {
    const JournalEntry& e = *p.plan.entry;
    if (!e.backup.isEmpty()) {
        QString base;
        try {
            base = backupBase(journal.folder(), e.backup);
        } catch (const db::SysError& error) {
            p.plan.refusal = kBadBackup.arg(e.id, error.description());
            return;
        }
        QString why = readBackup(base, e.reportId, p.backup, p.plan.restoreRows);
        if (why.isEmpty()) why = columnsFit(*connection, base, p.backup);
        if (!why.isEmpty()) {
            p.plan.refusal = kBadBackup.arg(e.id, why);
            return;
        }
        p.plan.backupBase = base;
    }

    const RowsChecksum now = rowsChecksum(*connection, e.reportId);
    for (size_t k = 0; k < now.size(); ++k)
        if (now[k] != e.checksum[k]) p.plan.changedTables << tableName(k);
    p.plan.removeRows = rowCounts(*connection, e.reportId);
    if (p.plan.changedTables.isEmpty()) return;
    if (force) {
        p.plan.forced = true;
        return;
    }
    p.plan.refusal = kChanged.arg(e.reportId, e.id, p.plan.changedTables.join(QLatin1String(", ")),
                                  p.plan.changedTables.size() == 1 ? kDiffers : kDiffer);
}

QString uniqueEntryId(const std::vector<JournalEntry>& journal) {
    QSet<QString> taken;
    for (const JournalEntry& e : journal) taken.insert(e.id);
    QString id = newEntryId();
    while (taken.contains(id)) id = newEntryId();
    return id;
}

void removeBackup(const QString& folder, const QString& name) {
    for (const state::PackageFile& file : state::kPackageFiles)
        QFile::remove(QDir(folder).filePath(name + QString(file.extension)));
}

void rollbackQuietly(db::Connection& connection) {
    try {
        connection.rollback();
    } catch (const std::exception&) {
    }
}

}  // namespace

UndoPlan planUndo(const db::ConnectionPtr& connection, const Journal& journal,
                  const QString& entryId, bool force) {
    Prepared p;
    findEntry(p, *connection, journal, entryId);
    if (!p.plan.refused()) checkReport(p, connection, journal, force);
    return p.plan;
}

UndoResult undoEntry(const db::ConnectionPtr& connection, const Journal& journal,
                     const QString& entryId, bool force) {
    UndoResult result;
    Prepared p;
    findEntry(p, *connection, journal, entryId);
    if (p.plan.refused()) {
        result.plan = p.plan;
        return result;
    }
    const QString reportId = p.plan.entry->reportId;

    db::Connection& conn = *connection;
    conn.beginTransaction();
    QString written;  // the backup of what the undo removes
    bool journaled = false;
    try {
        // Checked again while the report is held, so that nothing changes it in between.
        db::lockReport(conn, reportId);
        checkReport(p, connection, journal, force);
        result.plan = p.plan;
        if (p.plan.refused()) {
            rollbackQuietly(conn);
            return result;
        }

        JournalEntry undo;
        undo.id = uniqueEntryId(p.journal);
        undo.time = QDateTime::currentDateTimeUtc();
        undo.database = conn.displayString();
        undo.databaseId = databaseIdentity(conn);
        undo.reportId = reportId;
        undo.action = kUndo;
        undo.undoOf = p.plan.entry->id;
        const Named before = reportNamed(conn, reportId);
        undo.nameBefore = before.name;

        bool anyRows = false;
        for (const qint64 n : p.plan.removeRows) anyRows = anyRows || n > 0;
        if (anyRows) written = writeBackup(conn, journal.folder(), reportId, undo.time);
        undo.backup = written;

        for (size_t k = 0; k < state::kPackageFiles.size(); ++k)
            conn.execute(ModMain::gSqlAdapter().AdaptSql(it::kDeleteFrom + tableName(k) +
                                                         whereReport(reportId)));
        for (size_t k = 0; k < p.backup.size(); ++k) {
            if (!p.backup[k] || p.plan.restoreRows[k] == 0) continue;
            const std::unique_ptr<db::Recordset> source = openBackupFile(
                p.backup[k], p.plan.backupBase + QString(state::kPackageFiles[k].extension));
            // The target opens as the table import opens it: on no row of the report.
            db::Recordset target;
            target.setCursorLocation(db::adUseClient);
            target.open(
                ModMain::gSqlAdapter().AdaptSql(it::kTargetSelect + tableName(k) +
                                                it::kWhereReportId + db::sqlLiteral(tableName(k))),
                connection, db::adOpenStatic, db::adLockBatchOptimistic, db::adCmdUnspecified);
            target.addNewRows(*source);
            target.updateBatch(db::adAffectAllChapters);
        }

        undo.checksum = rowsChecksum(conn, reportId);
        const Named after = reportNamed(conn, reportId);
        undo.nameAfter = after.name;
        undo.group = after.name.isEmpty() && after.group.isEmpty() ? before.group : after.group;
        journal.append(undo);
        journaled = true;
        try {
            conn.commit();
        } catch (const db::SysError& e) {
            // The journal already tells of the undo, so it must also tell that it did not
            // happen.
            p.journal.push_back(undo);
            JournalEntry failed = undo;
            failed.id = uniqueEntryId(p.journal);
            failed.action = kFail;
            failed.message = kCommitFailed.arg(e.description());
            failed.nameAfter = failed.nameBefore;
            failed.backup.clear();
            failed.checksum = RowsChecksum();
            try {
                journal.append(failed);
            } catch (const std::exception&) {
            }
            throw;
        }
        result.entry = undo;
    } catch (...) {
        rollbackQuietly(conn);
        if (!written.isEmpty() && !journaled) removeBackup(journal.folder(), written);
        throw;
    }
    return result;
}

}  // namespace engine
