// CDataHandle: the transfer engine. One instance, ModMain::gDataHandle(), shared by the
// dialogs, the upgrade window and the command line. It reads its settings from ModMain and
// talks to the person only through the message-box service.
//
// Each area lives in a file of its own: tableimport.cpp (UpdateTable, AddReportInfoRows),
// importoperation.cpp (DataInOperate, CheckImportFile, IsReportExist), packagecheck.cpp
// (CheckPackage: the four files belong together and fit the schema), exportchecks.cpp
// (CheckExportFile, CheckFileName, CheckExportPath, CheckExportReport), exportwriter.cpp
// (DataOutOperate, GetDataOut, SetFieldValue, MakeNewReportName).
#pragma once

#include <QChar>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <future>
#include <memory>
#include <vector>

namespace db {
class Recordset;
}  // namespace db
namespace adtg {
class Value;  // import: private helpers
}  // namespace adtg

class CDataHandle {
public:
    // Told what an import is doing while it runs; the plan reads the report's rows through it.
    class ImportObserver {
    public:
        virtual ~ImportObserver() = default;
        // The report of the package is locked and nothing of the package is written yet: its
        // id and name as the import compares them (blanks cut) and its report_group_id as the
        // package holds it (empty when it has none).
        virtual void reportLocked(const QString& reportId, const QString& reportName,
                                  const QString& packageGroup) = 0;
    };
    // At most one at a time; null for none.
    void setImportObserver(ImportObserver* observer) { mObserver = observer; }

    // Whether an import keeps what makes it reversible (on by default): before a replace
    // deletes a definition it writes it as a backup package, and every attempt is a line of
    // the database's journal (engine/journal.h). A backup or a journal line that cannot be
    // written fails the import before anything is kept. A plan turns it off.
    bool recordsUndo() const { return mRecordUndo; }
    void setRecordsUndo(bool on) { mRecordUndo = on; }
    // The batch the following imports belong to, for their journal lines; empty for none.
    void setBatch(const QString& batch) { mBatch = batch; }
    // The group the last import gave a report whose package has none; empty when it kept the
    // package's own, or stored none.
    QString groupFilled() const;
    // Whether the last import deleted a definition that was there to store the package's.
    bool replaced() const { return mReplaced; }
    // A batch export as new reports: the names 新报表N given so far in the batch, which
    // count as taken for the next; null for a single export.
    void setNewNamesTaken(QStringList* names) { mNewNamesTaken = names; }
    // The journal entry id of the last import attempt; empty when none was written.
    const QString& journalEntry() const { return mJournalEntry; }

    // ---- import ----
    // True when all four files of the package were imported (in one transaction); False when
    // the pre-check refused it or an import step failed and everything was rolled back.
    bool DataInOperate();

    // ---- export ----
    // False when the target or the report was refused; True when the writer ran (it reports
    // its own errors).
    bool DataOutOperate();

    // The folder separator of the export checks: the platform's own by default; the tests
    // run the rules of either platform.
    QChar pathSeparator() const { return mSeparator; }
    void setPathSeparator(QChar separator) { mSeparator = separator; }

    // Read by tests and tools; the engine's own state between its procedures.
    const QString& importReportId() const { return mImportReportId; }
    bool groupAssigned() const { return mGroupAssigned; }
    // The name the last import gave the report in place of the package's own, because that
    // was taken in the group; empty when it kept its name.
    const QString& renamedTo() const { return mRenamedTo; }

    // What a transfer moved, for the command line to tell: the report as it was stored or
    // written (its id, name and, for an import, report_group_id) and the rows of each package
    // file, in file order. An import's holds what its table imports stored from the files
    // (the data-source settings it adds besides are not counted), whole once DataInOperate
    // answered True; an export's what each file got, set once all four are in place.
    struct Transferred {
        QString reportId;
        QString reportName;
        QString reportGroup;
        std::array<qint64, 4> rows{};
    };
    const Transferred& imported() const { return mImported; }
    const Transferred& exported() const { return mExported; }

    // ---- import: settings (tableimport.cpp, importoperation.cpp) ----
    // The code page of narrow text in the package files the import reads (936 unless set).
    int importCodePage() const { return mImportCodePage; }
    void setImportCodePage(int codePage) { mImportCodePage = codePage; }
    // ---- end import: settings ----

private:
    // import: table import
    void UpdateTable(const QString& fileName, const QString& tableName);
    void AddReportInfoRows();
    // import: operation
    bool CheckImportFile();
    bool IsReportExist();
    // import: whole-package check (packagecheck.cpp)
    bool CheckPackage();
    // A package file's rows, at the first row, opened with `cursorType`: from the file the
    // check read, held open since, so that what is imported is what was checked (a file
    // changed in place since is refused); else the file opened now.
    std::shared_ptr<db::Recordset> packageFile(const QString& fileName, int cursorType);
    // export: target checks
    bool CheckExportFile();
    bool CheckFileName();
    bool CheckExportPath();
    // False only when the database answers that report_index has no row of the report.
    bool CheckExportReport();
    // export: writer
    void GetDataOut();
    void SetFieldValue(db::Recordset& rs, const QString& fieldName);
    void MakeNewReportName(db::Recordset& rs);

    QString mImportReportId;
    bool mGroupAssigned = false;
    QString mRenamedTo;
    ImportObserver* mObserver = nullptr;
    // What the journal line of an import needs from its steps.
    bool mRecordUndo = true;
    QString mBatch;
    QString mJournalEntry;
    QString mPackageGroup;  // report_group_id as the package holds it, blanks cut
    QString mNameBefore;    // the report's name in the database before; empty when not there
    QString mBackupName;    // the backup a replace wrote; empty when none
    bool mJournalFailed = false;
    bool mReplaced = false;
    QStringList* mNewNamesTaken = nullptr;
    bool ImportInTransaction();
    void WriteJournal(const QString& action, const QString& message, bool reportFailure = true);
    // Set when an import step failed and reported it, so that DataInOperate rolls back.
    bool mImportFailed = false;
    QChar mSeparator = defaultSeparator();
    Transferred mImported;
    Transferred mExported;

    static QChar defaultSeparator();

    // The package files the whole-package check read, held open for the steps that import
    // them, with their size and time of change as the check found them.
    struct CheckedFile {
        QString fileName;
        std::shared_ptr<QFile> file;
        qint64 size = 0;
        QDateTime modified;
    };
    std::vector<CheckedFile> mCheckedFiles;
    // The checksums of the package's files for its journal line, made beside the import from
    // the files the check holds open.
    std::future<std::array<QString, 4>> mPackageSums;

    // ---- import: private helpers (tableimport.cpp) ----
    int mImportCodePage = 936;
    // A value as the import reads it for a comparison: text as it is, null as empty text,
    // anything else in its plain text form.
    QString importText(const adtg::Value& value) const;
    // report_type compared as a number: null equals no number; text that, blank-trimmed, is
    // not a decimal number (empty text included) is a type mismatch.
    bool reportTypeIs(const adtg::Value& value, int number) const;
    // ---- end import: private helpers ----
};

namespace ModMain {

// The one engine that the dialogs, the upgrade window and the command line share, created on
// first use. It belongs with ModMain's shared instances (state/modmain.h), but the state library
// knows no engine, so it is declared and defined here.
CDataHandle& gDataHandle();

}  // namespace ModMain

namespace engine {

// The module caption that every error report of the engine carries.
inline const QString kModuleName = QStringLiteral("报表维护");
// The title of the engine's message boxes.
inline const QString kMessageTitle = QStringLiteral("提示信息");

}  // namespace engine
