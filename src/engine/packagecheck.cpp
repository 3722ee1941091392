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
#include "engine/cdatahandle.h"
#include "engine/import_texts.h"

#include "adtg/value.h"
#include "db/recordset.h"
#include "services/messagebox.h"
#include "state/blanks.h"
#include "state/modmain.h"
#include "state/package.h"

#include <QSqlDatabase>
#include <QSqlRecord>
#include <QStringList>

#include <optional>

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
    const QSqlRecord record = ModMain::gDbConn->database().record(table);
    QStringList names;
    for (int i = 0; i < record.count(); ++i) names << record.fieldName(i).toLower();
    return names;
}

}  // namespace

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
    std::optional<QString> refusal;
    QString reportId;
    bool haveReportId = false;

    for (size_t step = 0; step < state::kPackageFiles.size() && !refusal; ++step) {
        const QString fileName = base + QString(state::kPackageFiles[step].extension);
        const QString table = QString(state::kPackageFiles[step].table);
        auto rows = std::make_shared<Recordset>();
        try {
            rows->setCursorLocation(db::adUseClient);
            rows->openFile(fileName, mImportCodePage);
        } catch (const std::exception&) {
            continue;
        }
        mCheckedFiles.push_back({fileName, rows});

        // Columns go by position; a file whose column at a position is another column of the
        // table, or that has columns the table lacks, comes from a differently ordered schema.
        const int fileColumns = rows->fieldCount();
        int idColumn = -1;
        const QStringList columns = tableColumns(table);
        for (int i = 0; i < fileColumns && !refusal; ++i) {
            const QString name = blankTrimmed(rows->field(i).name()).toLower();
            if (name == it::kIdColumn && idColumn < 0) idColumn = i;
            if (columns.isEmpty()) continue;
            if (i >= columns.size()) {
                refusal = it::kExtraColumns.arg(fileName, QString::number(fileColumns),
                                                rows->field(i).name(), table,
                                                QString::number(columns.size()), columns.last());
                break;
            }
            const qsizetype there = columns.indexOf(name);
            if (name != columns[i] && there >= 0)
                refusal =
                    it::kColumnOrder.arg(fileName, QString::number(i + 1), rows->field(i).name(),
                                         table, columns[i], QString::number(there + 1));
        }
        if (refusal) break;
        if (idColumn < 0) {
            // A file without rows has nothing to carry an id in.
            if (step == 0 || rows->recordCount() > 0) refusal = it::kNoIdColumn.arg(fileName);
            continue;
        }

        if (step == 0 && rows->recordCount() != 1) {
            refusal = it::kIndexNotOneRow.arg(fileName, QString::number(rows->recordCount()));
            break;
        }
        // Ids compare as the import compares them: as text, blanks cut.
        qint64 row = 1;
        for (rows->moveFirst(); !rows->eof() && !refusal; rows->moveNext(), ++row) {
            const adtg::Value& value = rows->field(idColumn).value();
            const QString id = blankTrimmed(importText(value));
            if (value.isNull() || id.isEmpty()) {
                refusal = it::kEmptyReportId.arg(fileName, QString::number(row));
            } else if (!haveReportId) {
                reportId = id;
                haveReportId = true;
            } else if (id != reportId) {
                refusal = it::kForeignReportId.arg(fileName, QString::number(row), shown(id),
                                                   shown(reportId));
            }
        }
    }

    if (!refusal) return true;
    mCheckedFiles.clear();
    services::MessageBoxService::current().show(
        *refusal, engine::kMessageTitle, services::MsgIcon::Information, services::MsgButtons::OK);
    return false;
}
