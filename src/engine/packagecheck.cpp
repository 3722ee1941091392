// The whole-package check: before the import deletes or writes anything, the four files must
// describe one report, and fit the tables they go into.
//
// The table import takes a file's rows as they are and its columns by position, which stored
// packages rely on. So a file taken from another report's package would add its rows to that
// report, an index file without a row would leave a report without its index row, and a file
// from a schema whose columns stand in another order would put values into the wrong columns.
// Each is refused here, with a message naming the file and what is wrong, while the database is
// still as it was.
//
// A file that cannot be read, or a table whose columns cannot be listed, is left to the step
// that imports it, which reports the failure as it always has.
//
// The rules themselves need no database but the table's columns (engine/packagecheck.h), so
// that a package can be looked at with them before any import.
#include "engine/packagecheck.h"

#include "engine/cdatahandle.h"
#include "engine/import_texts.h"

#include "adtg/dbtype.h"
#include "adtg/tablegram.h"
#include "adtg/value.h"
#include "db/catalog.h"
#include "db/convert.h"
#include "db/recordset.h"
#include "services/messagebox.h"
#include "state/blanks.h"
#include "state/modmain.h"
#include "state/package.h"

#include <QSqlDatabase>
#include <QSqlRecord>

namespace it = engine::importtext;
using db::Recordset;
using state::blankTrimmed;

namespace {

// A value shown in a message is cut to this many characters.
constexpr qsizetype kShownLength = 60;

QString shown(const QString& text) {
    return text.size() <= kShownLength ? text : text.left(kShownLength) + QStringLiteral("…");
}

// The columns of a table as the database lists them, in their order; empty when it lists none.
QStringList tableColumns(const QString& table) {
    if (!ModMain::gDbConn) return {};
    const QSqlRecord record = db::tableRecord(*ModMain::gDbConn, table);
    QStringList names;
    for (int i = 0; i < record.count(); ++i) names << record.fieldName(i).toLower();
    return names;
}

}  // namespace

namespace engine {

QString importValueText(const adtg::Value& value, int codePage) {
    if (value.isNull()) return QString();
    if (const QString* s = value.get<QString>()) return *s;
    static const adtg::Column text = [] {
        adtg::Column c;
        c.name = QStringLiteral("text");
        c.type = adtg::dbtype::WStr;
        c.size = adtg::kUnlimited;
        c.flags = adtg::colflag::Nullable | adtg::colflag::MaybeNull;
        return c;
    }();
    const adtg::Value converted = db::convertForColumn(value, text, codePage, QString(), 0);
    const QString* s = converted.get<QString>();
    return s ? *s : QString();
}

std::optional<QString> PackageCheck::file(size_t step, const QString& fileName, Recordset& rows,
                                          const QStringList& columns) {
    const QString table = QString(state::kPackageFiles[step].table);

    // Columns go by position; a file whose column at a position is another column of the
    // table, or that has columns the table lacks, comes from a differently ordered schema.
    const int fileColumns = rows.fieldCount();
    int idColumn = -1;
    for (int i = 0; i < fileColumns; ++i) {
        const QString name = blankTrimmed(rows.field(i).name()).toLower();
        if (name == it::kIdColumn && idColumn < 0) idColumn = i;
        if (columns.isEmpty()) continue;
        if (i >= columns.size())
            return it::kExtraColumns.arg(fileName, QString::number(fileColumns),
                                         rows.field(i).name(), table,
                                         QString::number(columns.size()), columns.last());
        const qsizetype there = columns.indexOf(name);
        if (name != columns[i] && there >= 0)
            return it::kColumnOrder.arg(fileName, QString::number(i + 1), rows.field(i).name(),
                                        table, columns[i], QString::number(there + 1));
    }
    if (idColumn < 0) {
        // A file without rows has nothing to carry an id in.
        if (step == 0 || rows.recordCount() > 0) return it::kNoIdColumn.arg(fileName);
        return std::nullopt;
    }

    if (step == 0 && rows.recordCount() != 1)
        return it::kIndexNotOneRow.arg(fileName, QString::number(rows.recordCount()));
    // Ids compare as the import compares them: as text, blanks cut.
    qint64 row = 1;
    for (rows.moveFirst(); !rows.eof(); rows.moveNext(), ++row) {
        const adtg::Value& value = rows.field(idColumn).value();
        const QString id = blankTrimmed(importValueText(value, codePage_));
        if (value.isNull() || id.isEmpty())
            return it::kEmptyReportId.arg(fileName, QString::number(row));
        if (!haveReportId_) {
            reportId_ = id;
            haveReportId_ = true;
        } else if (id != reportId_) {
            return it::kForeignReportId.arg(fileName, QString::number(row), shown(id),
                                            shown(reportId_));
        }
    }
    return std::nullopt;
}

}  // namespace engine

std::shared_ptr<Recordset> CDataHandle::packageFile(const QString& fileName, bool handOver) {
    for (auto it = mCheckedFiles.begin(); it != mCheckedFiles.end(); ++it) {
        if (it->fileName != fileName) continue;
        std::shared_ptr<Recordset> rows = it->rows;
        if (handOver) mCheckedFiles.erase(it);
        rows->moveFirst();
        return rows;
    }
    auto rows = std::make_shared<Recordset>();
    rows->setCursorLocation(db::adUseClient);
    rows->openFile(fileName, mImportCodePage);
    return rows;
}

bool CDataHandle::CheckPackage() {
    mCheckedFiles.clear();
    const QString& base = ModMain::gPackageBase;
    engine::PackageCheck check(mImportCodePage);
    std::optional<QString> refusal;

    for (size_t step = 0; step < state::kPackageFiles.size() && !refusal; ++step) {
        const QString fileName = base + QString(state::kPackageFiles[step].extension);
        auto rows = std::make_shared<Recordset>();
        try {
            rows->setCursorLocation(db::adUseClient);
            rows->openFile(fileName, mImportCodePage);
        } catch (const std::exception&) {
            continue;
        }
        mCheckedFiles.push_back({fileName, rows});
        refusal = check.file(step, fileName, *rows,
                             tableColumns(QString(state::kPackageFiles[step].table)));
    }

    if (!refusal) return true;
    mCheckedFiles.clear();
    services::MessageBoxService::current().show(
        *refusal, engine::kMessageTitle, services::MsgIcon::Information, services::MsgButtons::OK);
    return false;
}
