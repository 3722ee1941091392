// The export writer: DataOutOperate, GetDataOut, SetFieldValue, MakeNewReportName.
//
// The rows of the report are read table by table into a client-side recordset, rewritten
// there as the export mode asks and saved as one package file each. The recordset never
// sends its changes anywhere, so an export leaves the database as it found it. Past the
// index, whose one row is read again once saved, the tables are read forward only: their rows
// go from the server into the file a run at a time, however many there are.
//
// The four files are written beside their targets under temporary names and put in place
// only when all four are complete, so that an export that fails on its way leaves the
// package that was there, whole, and no part of the new one.
#include "db/recordset.h"
#include "db/sqladapter.h"
#include "db/sqltext.h"
#include "engine/cdatahandle.h"
#include "engine/export_texts.h"
#include "engine/onerror.h"
#include "services/filesystem.h"
#include "state/blanks.h"
#include "state/modmain.h"
#include "state/package.h"

#include <exception>

namespace {

// Closes the recordset when it is open, then opens the adapted statement on gDbConn with a
// client-side cursor.
void reopen(db::Recordset& rs, const QString& sql, int lockType,
            int cursorType = db::adOpenStatic) {
    const QString adapted = ModMain::gSqlAdapter().AdaptSql(sql);
    if (rs.state() == db::adStateOpen) rs.close();
    rs.setCursorLocation(db::adUseClient);
    rs.open(adapted, ModMain::gDbConn, cursorType, lockType, db::adCmdUnspecified);
}

// A text column's value as it was written; empty for a null.
QString textOf(const adtg::Value& value) {
    const QString* text = value.get<QString>();
    return text ? *text : QString();
}

}  // namespace

bool CDataHandle::DataOutOperate() {
    // Continue-on-error: a failing step is dropped and the next one runs; a failing test of
    // the check enters its block.
    bool result = false;
    if (engine::conditionOnError([this] { return !CheckExportFile(); })) return result;
    engine::continueOnError([this] { GetDataOut(); });
    result = true;
    return result;
}

void CDataHandle::GetDataOut() {
    using namespace engine::exporttext;
    try {
        const QString id = db::sqlLiteral(state::blankTrimmed(ModMain::gReportId));
        db::Recordset rs;
        services::FileReplacement package;
        mExported = Transferred();
        Transferred written;
        for (size_t step = 0; step < state::kPackageFiles.size(); ++step) {
            const state::PackageFile& file = state::kPackageFiles[step];
            QString sql = kSelectAllFrom + file.table + kWhereReportId + id;
            if (step == 1) sql += ModMain::gInfoFilter;
            if (step == 3) sql += ModMain::gDataFilter;
            reopen(rs, sql, db::adLockBatchOptimistic,
                   step == 0 ? db::adOpenStatic : db::adOpenForwardOnly);

            if (!ModMain::gNewReportId.isEmpty()) {
                SetFieldValue(rs, kIdColumn);
                if (step == 0) MakeNewReportName(rs);
            }
            if (step == 0 && ModMain::gFormatOnly) SetFieldValue(rs, kGroupColumn);

            package.write(ModMain::gPackageBase + file.extension,
                          [&rs](const QString& name) { rs.save(name, db::adPersistADTG); });
            written.rows[step] = rs.recordCount();
            if (step == 0 && rs.recordCount() > 0) {
                rs.moveFirst();
                written.reportId = textOf(rs.field(kIdColumn).value());
                written.reportName = textOf(rs.field(kNameColumn).value());
                written.reportGroup = textOf(rs.field(kGroupColumn).value());
            }
        }
        package.commit();
        mExported = written;
    } catch (...) {
        engine::reportError(kProcGetDataOut, std::current_exception());
    }
}

void CDataHandle::SetFieldValue(db::Recordset& rs, const QString& fieldName) {
    using namespace engine::exporttext;
    QString value;
    if (fieldName == kIdColumn)
        value = ModMain::gNewReportId;
    else if (fieldName == kGroupColumn)
        value = QString();  // empty text, not null

    rs.assignAll(state::blankTrimmed(fieldName), adtg::Value(value));
}

void CDataHandle::MakeNewReportName(db::Recordset& rs) {
    using namespace engine::exporttext;
    if (rs.recordCount() == 0) return;

    // The first of 新报表1 ... 新报表100 that no report has, in any group; 新报表101 when all
    // are taken, without asking for it. In a batch a name given earlier in it is taken too,
    // and the count goes on past 100, so that no two of its packages share a name.
    db::Recordset probe;
    int n = 1;
    for (; n <= kNameCandidates || mNewNamesTaken; ++n) {
        const QString candidate = kNewReportName + QString::number(n);
        if (mNewNamesTaken && mNewNamesTaken->contains(candidate)) continue;
        reopen(probe, kNameProbe + db::sqlLiteral(candidate) + kNameProbeEnd, db::adLockOptimistic);
        if (probe.recordCount() == 0) break;
    }
    if (mNewNamesTaken) mNewNamesTaken->append(kNewReportName + QString::number(n));

    rs.assignAll(kNameColumn, adtg::Value(kNewReportName + QString::number(n)));
}
