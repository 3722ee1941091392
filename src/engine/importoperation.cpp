// The import operation: the pre-check of a package (CheckImportFile, IsReportExist) and the
// import of its four files (DataInOperate).
//
// An import is all or nothing: one transaction on gDbConn covers the pre-check's deletions,
// the four table imports and the added settings, and the first failure rolls all of it back,
// so that a failed replace keeps the old definition.
#include "engine/cdatahandle.h"
#include "engine/import_texts.h"
#include "engine/journal.h"
#include "engine/messagelog.h"
#include "engine/onerror.h"
#include "engine/packagecheck.h"

#include "db/error.h"
#include "db/lockwait.h"
#include "db/recordset.h"
#include "db/sqladapter.h"
#include "db/sqltext.h"
#include "services/errorreporter.h"
#include "services/filesystem.h"
#include "services/messagebox.h"
#include "services/programfolder.h"
#include "state/blanks.h"
#include "state/modmain.h"
#include "state/package.h"

#include <QDateTime>
#include <QDir>
#include <QSqlQuery>

#include <algorithm>

namespace it = engine::importtext;
using db::Recordset;
using db::SysError;
using state::blankTrimmed;

namespace {

// The base without a package extension, in whatever letter case it was given.
QString withoutPackageExtension(const QString& base) {
    for (const state::PackageFile& file : state::kPackageFiles)
        if (base.endsWith(file.extension, Qt::CaseInsensitive))
            return base.left(base.size() - file.extension.size());
    return base;
}

// The report_group_id of the index file's current row, blanks cut; empty when it has none.
QString packageGroup(Recordset& package, int codePage) {
    for (int i = 0; i < package.fieldCount(); ++i)
        if (blankTrimmed(package.field(i).name()).toLower() == it::kGroupColumn)
            return blankTrimmed(engine::importValueText(package.field(i).value(), codePage));
    return QString();
}

// The report's name as the database holds it; empty when it has no such report.
QString storedName(db::Connection& conn, const QString& reportId) {
    QSqlQuery q = engine::runQuery(
        conn, QStringLiteral("select report_name from report_index where report_id = ") +
                  db::sqlLiteral(reportId));
    return q.next() ? q.value(0).toString() : QString();
}

// Undoes the import's transaction. A rollback that fails leaves nothing to save: the server
// drops an unfinished transaction with the connection.
void rollbackQuietly(db::Connection& conn) {
    try {
        conn.rollback();
    } catch (const std::exception&) {
    }
}

// Whether the other three tables hold a row of a report that report_index does not have. One
// statement for the three: it runs before every new report. A table that cannot be read is left
// to the step that imports into it, which reports that where it always has; the statement has
// a savepoint of its own, since a failed one would end the whole transaction on PostgreSQL.
bool hasRows(db::Connection& conn, const QString& reportId) {
    QStringList exists;
    for (size_t k = 1; k < state::kPackageFiles.size(); ++k)
        exists << QStringLiteral("exists (select 1 from %1 where report_id = %2)")
                      .arg(QLatin1String(state::kPackageFiles[k].table), db::sqlLiteral(reportId));
    conn.beginTransaction();
    try {
        QSqlQuery q = engine::runQuery(conn, QStringLiteral("select case when %1 then 1 else 0 end")
                                                 .arg(exists.join(QLatin1String(" or "))));
        const bool found = q.next() && q.value(0).toInt() == 1;
        q.finish();
        conn.commit();
        return found;
    } catch (const SysError&) {
        rollbackQuietly(conn);
    }
    return false;
}

}  // namespace

bool CDataHandle::DataInOperate() {
    mJournalEntry.clear();
    mJournalFailed = false;
    mReplaced = false;
    mNameBefore.clear();
    mBackupName.clear();
    mPackageGroup.clear();
    if (!mRecordUndo) return ImportInTransaction();

    const engine::MessageLog messages;
    const qsizetype reportsBefore = ModMain::gErrReporter().reportsMade();
    if (ImportInTransaction()) return true;
    if (mJournalFailed) return false;
    // A failed attempt has had its error report; a journal that cannot tell of it as well
    // would only say the same twice when both share a cause (a folder that cannot be written).
    if (ModMain::gErrReporter().reportsMade() > reportsBefore)
        WriteJournal(QStringLiteral("fail"), messages.lastError(), false);
    else
        WriteJournal(QStringLiteral("refuse"), messages.refusal());
    return false;
}

QString CDataHandle::groupFilled() const {
    return mPackageGroup.isEmpty() ? mImported.reportGroup.trimmed() : QString();
}

void CDataHandle::WriteJournal(const QString& action, const QString& message, bool reportFailure) {
    try {
        const db::ConnectionPtr& conn = ModMain::gDbConn;
        if (!conn) return;
        engine::JournalEntry e;
        e.id = engine::newEntryId();
        e.time = QDateTime::currentDateTimeUtc();
        e.database = conn->connectionString();
        e.databaseId = engine::databaseIdentity(*conn);
        e.package = ModMain::gPackageBase;
        e.packageSha256 = mPackageSums.valid() ? mPackageSums.get()
                                               : engine::packageChecksums(ModMain::gPackageBase);
        e.reportId = mImportReportId;
        e.nameBefore = mNameBefore;
        e.group = ModMain::gReportGroupId;
        e.action = action;
        e.message = message;
        e.batch = mBatch;
        if (action == QLatin1String("create") || action == QLatin1String("replace")) {
            e.nameAfter = mImported.reportName;
            if (!mRenamedTo.isEmpty()) e.renamedTo = mRenamedTo;
            if (!groupFilled().isEmpty()) e.groupFilled = groupFilled();
            e.backup = mBackupName;
        } else {
            e.nameAfter = mNameBefore;
        }
        // An attempt that stopped may have stopped because the rows cannot be read: its line
        // is written all the same, without their checksum.
        if (!mImportReportId.isEmpty()) {
            if (e.action == QLatin1String("create") || e.action == QLatin1String("replace")) {
                e.checksum = engine::rowsChecksum(*conn, mImportReportId);
            } else {
                try {
                    e.checksum = engine::rowsChecksum(*conn, mImportReportId);
                } catch (const db::SysError&) {
                }
            }
        }
        engine::Journal(engine::databaseFolder(*conn)).append(e);
        mJournalEntry = e.id;
    } catch (...) {
        mJournalFailed = true;
        if (reportFailure) engine::reportError(it::kProcDataInOperate, std::current_exception());
    }
}

bool CDataHandle::ImportInTransaction() {
    // The checked files are held only for the length of one import.
    struct Release {
        std::vector<CheckedFile>& files;
        ~Release() { files.clear(); }
    } release{mCheckedFiles};
    mImportFailed = false;
    mPackageSums = {};
    mImported = Transferred();
    mRenamedTo.clear();
    const db::ConnectionPtr conn = ModMain::gDbConn;
    try {
        if (!conn) throw SysError(db::errnum::InvalidArgument, it::kNoConnection);
        conn->beginTransaction();
    } catch (const SysError&) {
        engine::reportError(it::kProcDataInOperate, std::current_exception());
        return false;
    }

    if (!CheckImportFile()) {
        rollbackQuietly(*conn);
        return false;
    }
    mGroupAssigned = false;
    const QString base = ModMain::gPackageBase;
    const auto fileOf = [&base](size_t step) {
        return base + QString(state::kPackageFiles[step].extension);
    };
    const auto tableOf = [](size_t step) { return QString(state::kPackageFiles[step].table); };

    // The first failure has been reported where it arose; the import stops there.
    const auto failed = [this, &conn]() {
        if (!mImportFailed) return false;
        rollbackQuietly(*conn);
        return true;
    };
    UpdateTable(fileOf(0), tableOf(0));
    if (failed()) return false;
    UpdateTable(fileOf(1), tableOf(1));
    if (failed()) return false;
    if (mGroupAssigned) {
        try {
            AddReportInfoRows();
        } catch (...) {
            mImportFailed = true;
            engine::reportError(it::kProcAddReportInfoRows, std::current_exception());
        }
        if (failed()) return false;
    }
    UpdateTable(fileOf(2), tableOf(2));
    if (failed()) return false;
    UpdateTable(fileOf(3), tableOf(3));
    if (failed()) return false;

    // The journal line goes to disk before the commit: an import it cannot tell of is not kept.
    if (mRecordUndo) {
        WriteJournal(mReplaced ? QStringLiteral("replace") : QStringLiteral("create"), QString());
        if (mJournalFailed) {
            rollbackQuietly(*conn);
            return false;
        }
    }

    try {
        conn->commit();
    } catch (const SysError&) {
        engine::reportError(it::kProcDataInOperate, std::current_exception());
        rollbackQuietly(*conn);
        return false;
    }
    return true;
}

bool CDataHandle::CheckImportFile() {
    bool result = false;
    // A dialog or the command line may have named the package; else the upgrade's package
    // beside the program.
    engine::continueOnError([] {
        if (ModMain::gPackageBase.isEmpty())
            ModMain::gPackageBase =
                services::ProgramFolder::path() + QDir::separator() + state::kUpgradePackageName;
        else
            ModMain::gPackageBase = withoutPackageExtension(ModMain::gPackageBase);
    });

    const bool missing = engine::conditionOnError([] {
        const services::FileSystem fs;
        for (const state::PackageFile& file : state::kPackageFiles)
            if (!fs.FileExists(ModMain::gPackageBase + QString(file.extension))) return true;
        return false;
    });
    if (missing) {
        engine::continueOnError([] {
            services::MessageBoxService::current().show(it::kFilesMissing, engine::kMessageTitle,
                                                        services::MsgIcon::Information,
                                                        services::MsgButtons::OK);
        });
        return result;
    }

    // Nothing has been written yet: a package whose files do not belong together stops here.
    const bool whole = !engine::conditionOnError([this] { return !CheckPackage(); });
    if (!whole) return result;

    // A failure that escapes IsReportExist enters the block of "stop".
    const bool stop = engine::conditionOnError([this] { return IsReportExist(); });
    if (stop) return result;
    result = true;
    return result;
}

bool CDataHandle::IsReportExist() {
    bool result = true;
    try {
        mImportReportId.clear();
        const std::shared_ptr<Recordset> indexFile = packageFile(
            ModMain::gPackageBase + QString(state::kPackageFiles[0].extension), db::adOpenStatic);
        Recordset& package = *indexFile;
        if (package.recordCount() == 0) return false;
        package.moveFirst();

        const adtg::Value& id = package.field(QString(it::kIdColumn)).value();
        if (id.isNull()) throw SysError(db::errnum::InvalidUseOfNull, it::kNullReportId);
        mImportReportId = blankTrimmed(importText(id));

        const db::ConnectionPtr& conn = ModMain::gDbConn;
        if (!conn) throw SysError(db::errnum::InvalidArgument, it::kNoConnection);
        // A second import of the same report waits here for the first to end, and then finds
        // what the first one stored.
        db::lockReport(*conn, mImportReportId);
        mPackageGroup = packageGroup(package, mImportCodePage);
        if (mRecordUndo) mNameBefore = storedName(*conn, mImportReportId);
        if (mObserver)
            mObserver->reportLocked(
                mImportReportId,
                blankTrimmed(importText(package.field(QString(it::kNameColumn)).value())),
                packageGroup(package, mImportCodePage));
        Recordset existing;
        existing.setCursorLocation(db::adUseClient);
        existing.open(
            ModMain::gSqlAdapter().AdaptSql(it::kExistSelect + db::sqlLiteral(mImportReportId)),
            conn, db::adOpenStatic, db::adLockOptimistic, db::adCmdUnspecified);

        const QString name =
            blankTrimmed(importText(package.field(QString(it::kNameColumn)).value()));
        const QString question = it::kNamePrefix + name + it::kReplaceSuffix;

        const adtg::Value type = package.field(QString(it::kTypeColumn)).value();
        const bool statistics = ModMain::gReportGroupId == it::kStatisticsGroup;
        if (statistics && reportTypeIs(type, 1)) {
            services::MessageBoxService::current().show(
                it::kNamePrefix + name + it::kDataReportSuffix, engine::kMessageTitle,
                services::MsgIcon::Information, services::MsgButtons::OK);
            return result;
        }
        if (!statistics && reportTypeIs(type, 2)) {
            services::MessageBoxService::current().show(
                it::kNamePrefix + name + it::kStatisticsReportSuffix, engine::kMessageTitle,
                services::MsgIcon::Information, services::MsgButtons::OK);
            return result;
        }

        if (existing.recordCount() == 0) {
            // Rows of the report without its index row (a definition left half-removed by
            // hand) stay beside what the import adds; an undo of the import removes every row
            // of the report, so they are kept first.
            if (mRecordUndo && hasRows(*conn, mImportReportId))
                mBackupName = engine::writeBackup(*conn, engine::databaseFolder(*conn),
                                                  mImportReportId, QDateTime::currentDateTimeUtc());
            result = false;
            return result;
        }
        const services::MsgAnswer answer = services::MessageBoxService::current().show(
            question, engine::kMessageTitle, services::MsgIcon::None, services::MsgButtons::YesNo);
        if (answer != services::MsgAnswer::Yes) return result;

        // What the replace deletes is first kept as a package, so that the import can be
        // undone; without it nothing is deleted.
        if (mRecordUndo)
            mBackupName = engine::writeBackup(*conn, engine::databaseFolder(*conn), mImportReportId,
                                              QDateTime::currentDateTimeUtc());
        mReplaced = true;
        for (const state::PackageFile& file : state::kPackageFiles)
            conn->execute(ModMain::gSqlAdapter().AdaptSql(it::kDeleteFrom + QString(file.table) +
                                                          it::kWhereReportId +
                                                          db::sqlLiteral(mImportReportId)));
        result = false;
    } catch (...) {
        engine::reportError(it::kProcIsReportExist, std::current_exception());
    }
    return result;
}
