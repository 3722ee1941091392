// The table import: one package file into its table (UpdateTable), and the two data-source
// settings of a data report whose group the import filled in (AddReportInfoRows).
#include "engine/cdatahandle.h"
#include "engine/import_texts.h"
#include "engine/onerror.h"
#include "engine/packagecheck.h"

#include "adtg/dbtype.h"
#include "adtg/tablegram.h"
#include "db/convert.h"
#include "db/error.h"
#include "db/recordset.h"
#include "db/sqladapter.h"
#include "db/sqltext.h"
#include "services/messagebox.h"
#include "state/blanks.h"
#include "state/modmain.h"
#include "state/package.h"

namespace it = engine::importtext;
using db::Recordset;
using db::SysError;
using state::blankTrimmed;

namespace {

// The column counter of the table import is 16 bits wide: a file with more columns overflows
// it, as it always has.
constexpr int kMaxColumnIndex = 32767;

adtg::Column plainColumn(const QString& name, quint16 type) {
    adtg::Column c;
    c.name = name;
    c.type = type;
    c.size = type == adtg::dbtype::WStr ? adtg::kUnlimited : 8;
    c.flags = adtg::colflag::Nullable | adtg::colflag::MaybeNull;
    return c;
}

const db::ConnectionPtr& requireConnection() {
    if (!ModMain::gDbConn) throw SysError(db::errnum::InvalidArgument, it::kNoConnection);
    return ModMain::gDbConn;
}

QString renameMessage(const QString& name) {
    return it::kRenameFirst + name + it::kRenameSecond + name + it::kRenameSuffix + it::kRenameEnd;
}

}  // namespace

QString CDataHandle::importText(const adtg::Value& value) const {
    return engine::importValueText(value, mImportCodePage);
}

bool CDataHandle::reportTypeIs(const adtg::Value& value, int number) const {
    if (value.isNull()) return false;
    // Text is read after its blanks are cut; a number is compared as it is.
    adtg::Value given = value;
    if (value.get<QString>() || value.get<adtg::AnsiText>())
        given = adtg::Value(blankTrimmed(importText(value)));
    static const adtg::Column type = plainColumn(QString(it::kTypeColumn), adtg::dbtype::R8);
    const adtg::Value converted =
        db::convertForColumn(given, type, mImportCodePage, QString(it::kReportIndexTable), 0);
    const double* d = converted.get<double>();
    return d && *d == double(number);
}

void CDataHandle::UpdateTable(const QString& fileName, const QString& tableName) {
    try {
        // The file is read as its rows go in, a run at a time.
        const std::shared_ptr<Recordset> file = packageFile(fileName, db::adOpenForwardOnly);
        Recordset& source = *file;
        if (source.eof()) return;

        const QString targetSql =
            ModMain::gSqlAdapter().AdaptSql(it::kTargetSelect + blankTrimmed(tableName) +
                                            it::kWhereReportId + db::sqlLiteral(tableName));
        Recordset target;
        target.setCursorLocation(db::adUseClient);
        target.open(targetSql, requireConnection(), db::adOpenStatic, db::adLockBatchOptimistic,
                    db::adCmdUnspecified);

        const bool isIndex = blankTrimmed(tableName).toLower() == it::kReportIndexTable;
        const int columnCount = source.fieldCount();
        // For report_index: which columns are the group and the name, by their trimmed,
        // lower-cased names.
        std::vector<char> isGroup(size_t(columnCount), 0);
        std::vector<char> isName(size_t(columnCount), 0);
        if (isIndex) {
            for (int i = 0; i < columnCount; ++i) {
                const QString name = blankTrimmed(source.field(i).name()).toLower();
                isGroup[size_t(i)] = name == it::kGroupColumn;
                isName[size_t(i)] = name == it::kNameColumn;
            }
        }

        // Rows of the other tables go over whole; a file with more columns than the table
        // takes the column-by-column path, which fails where it always has.
        const bool wholeRows =
            !isIndex && columnCount <= target.fieldCount() && columnCount <= kMaxColumnIndex + 1;
        Recordset nameCheck;
        if (wholeRows) target.addNewRows(source);  // sent by the batch update below
        while (!wholeRows && !source.eof()) {
            target.addNew();
            for (int i = 0; i < columnCount; ++i) {
                if (i > kMaxColumnIndex) throw SysError(db::errnum::Overflow, it::kOverflow);
                db::Field from = source.field(i);
                if (isIndex && isGroup[size_t(i)]) {
                    const adtg::Value& group = from.value();
                    if (group.isNull() || blankTrimmed(importText(group)).isEmpty()) {
                        const adtg::Value type = source.field(QString(it::kTypeColumn)).value();
                        if (reportTypeIs(type, 1)) {
                            from = adtg::Value(ModMain::gReportGroupId);
                            mGroupAssigned = true;
                        } else if (reportTypeIs(type, 2)) {
                            from = adtg::Value(QString(it::kStatisticsGroup));
                        }
                    }
                }
                if (isIndex && isName[size_t(i)]) {
                    const QString name = importText(from.value());
                    const QString sql = ModMain::gSqlAdapter().AdaptSql(
                        it::kNameCheckSelect + db::sqlLiteral(ModMain::gReportGroupId) +
                        it::kNameCheckAnd + db::sqlLiteral(blankTrimmed(name)));
                    if (nameCheck.state() == db::adStateOpen) nameCheck.close();
                    nameCheck.setCursorLocation(db::adUseClient);
                    nameCheck.open(sql, requireConnection(), db::adOpenStatic,
                                   db::adLockBatchOptimistic, db::adCmdUnspecified);
                    if (nameCheck.recordCount() > 0) {
                        services::MessageBoxService::current().show(
                            renameMessage(name), engine::kMessageTitle,
                            services::MsgIcon::Information, services::MsgButtons::OK);
                        from = adtg::Value(name + it::kRenameSuffix);
                        mRenamedTo = name + it::kRenameSuffix;
                    }
                }
                target.field(i) = from.value();
                if (isIndex && isGroup[size_t(i)])
                    mImported.reportGroup = importText(target.field(i).value());
                if (isIndex && isName[size_t(i)])
                    mImported.reportName = importText(target.field(i).value());
            }
            source.moveNext();
        }
        target.updateBatch(db::adAffectAllChapters);
        const qint64 rowCount = source.recordCount();  // every row has been met by now
        if (isIndex) mImported.reportId = mImportReportId;
        const QString table = blankTrimmed(tableName).toLower();
        for (size_t k = 0; k < state::kPackageFiles.size(); ++k)
            if (table == state::kPackageFiles[k].table) mImported.rows[k] = rowCount;
    } catch (...) {
        mImportFailed = true;
        engine::reportError(it::kProcUpdateTable, std::current_exception());
    }
}

void CDataHandle::AddReportInfoRows() {
    db::Connection& conn = *requireConnection();
    const auto insert = [this](const QString& infoType, const QString& value) {
        return it::kInfoInsert + db::sqlLiteral(mImportReportId) + it::kValueSeparator +
               db::sqlLiteral(infoType) + it::kValueSeparator + it::kInfoOrder +
               it::kValueSeparator + db::sqlLiteral(value) + it::kValueSeparator +
               db::sqlLiteral(QString()) + it::kInsertEnd;
    };
    // Run as built: these two statements do not pass through the adapter.
    conn.execute(insert(QString(it::kSqlSelectInfo),
                        ModMain::gReportGroupId + QString(it::kAllColumnsSuffix)));
    conn.execute(insert(QString(it::kTablesNameInfo), ModMain::gReportGroupId));
}
