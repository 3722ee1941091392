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
#include "engine/journal.h"

#include "adtg/dbtype.h"
#include "adtg/tablegram.h"
#include "adtg/value.h"
#include "db/catalog.h"
#include "db/convert.h"
#include "db/error.h"
#include "db/recordset.h"
#include "services/messagebox.h"
#include "state/blanks.h"
#include "state/modmain.h"
#include "state/package.h"

#include <QFileInfo>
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
        if (step == 0 || !rows.eof()) return it::kNoIdColumn.arg(fileName);
        return std::nullopt;
    }

    // The rows are read once, to their end, whatever is found on the way: a file that cannot
    // be read to its end is left to its import step, as one that cannot be opened is.
    // Ids compare as the import compares them: as text, blanks cut.
    std::optional<QString> refusal;
    qint64 row = 0;
    // Of each row only the id is needed: the other values are stepped over, not decoded.
    rows.readFieldOnly(idColumn);
    for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
        ++row;
        if (refusal) continue;
        const adtg::Value& value = rows.field(idColumn).value();
        const QString id = blankTrimmed(importValueText(value, codePage_));
        if (value.isNull() || id.isEmpty()) {
            refusal = it::kEmptyReportId.arg(fileName, QString::number(row));
        } else if (!haveReportId_) {
            reportId_ = id;
            haveReportId_ = true;
        } else if (id != reportId_) {
            refusal = it::kForeignReportId.arg(fileName, QString::number(row), shown(id),
                                               shown(reportId_));
        }
    }
    if (step == 0 && row != 1) return it::kIndexNotOneRow.arg(fileName, QString::number(row));
    return refusal;
}

}  // namespace engine

std::shared_ptr<Recordset> CDataHandle::packageFile(const QString& fileName, int cursorType) {
    auto rows = std::make_shared<Recordset>();
    rows->setCursorLocation(db::adUseClient);
    for (const CheckedFile& checked : mCheckedFiles) {
        if (checked.fileName != fileName) continue;
        if (checked.file->size() != checked.size ||
            checked.file->fileTime(QFileDevice::FileModificationTime) != checked.modified)
            throw db::SysError(db::errnum::DatabaseError,
                               it::kChangedSinceCheck.arg(QFileInfo(fileName).fileName()));
        rows->openFile(checked.file, fileName, mImportCodePage, cursorType);
        return rows;
    }
    rows->openFile(fileName, mImportCodePage, cursorType);
    return rows;
}

bool CDataHandle::CheckPackage() {
    mCheckedFiles.clear();
    mPackageSums = {};
    const QString& base = ModMain::gPackageBase;
    engine::PackageCheck check(mImportCodePage);
    std::optional<QString> refusal;

    // Each file is read as it streams, none held; the files stay open for the import, which
    // reads them again.
    for (size_t step = 0; step < state::kPackageFiles.size() && !refusal; ++step) {
        const QString fileName = base + QString(state::kPackageFiles[step].extension);
        auto file = std::make_shared<QFile>(fileName);
        if (!file->open(QIODevice::ReadOnly)) continue;
        CheckedFile checked{fileName, file, file->size(),
                            file->fileTime(QFileDevice::FileModificationTime)};
        const QStringList columns = tableColumns(QString(state::kPackageFiles[step].table));
        Recordset rows;
        std::optional<QString> said;
        // A file left to its import step leaves nothing of itself in the check either.
        const engine::PackageCheck before = check;
        try {
            rows.setCursorLocation(db::adUseClient);
            rows.openFile(file, fileName, mImportCodePage, db::adOpenForwardOnly);
            said = check.file(step, fileName, rows, columns);
        } catch (const std::exception&) {
            check = before;
            continue;
        }
        mCheckedFiles.push_back(std::move(checked));
        refusal = said;
    }

    if (!refusal) {
        if (mRecordUndo) {
            std::array<std::shared_ptr<QFile>, 4> held;
            for (size_t step = 0; step < held.size(); ++step)
                for (const CheckedFile& checked : mCheckedFiles)
                    if (checked.fileName == base + QString(state::kPackageFiles[step].extension))
                        held[step] = checked.file;
            mPackageSums = engine::packageChecksumsAside(base, held);
        }
        return true;
    }
    mCheckedFiles.clear();
    services::MessageBoxService::current().show(
        *refusal, engine::kMessageTitle, services::MsgIcon::Information, services::MsgButtons::OK);
    return false;
}
