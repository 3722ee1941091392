// The package view window, offscreen: the rows model of real package files (column types,
// null apart from empty text and from the text "NULL", deleted rows left out as the import
// leaves them), the model of a real import plan on every back end (the change column, the
// colours, the old value of a changed cell, deleted rows where they stood), and the window
// with and without a plan, with its import button answered as a person would.
#include "engine/importplan.h"
#include "import/importsession.h"
#include "services/errorreporter.h"
#include "services/messagebox.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/reportdataout.h"
#include "viewer/packagecontents.h"
#include "viewer/packagewindow.h"
#include "viewer/rowsmodel.h"
#include "viewer/viewer_texts.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace importtest;
using engine::Outcome;
using services::MsgAnswer;
using viewer::RowsModel;

namespace {

namespace vt = viewer::text;

const QString kEditedRemark = QStringLiteral("视图替换");
const QString kEditedTitle = QStringLiteral("视图标题");
const QString kEditedItem = QStringLiteral("@A视图题名");

// The demo archive on one database, the façade set to the jh group, and a folder for packages.
struct Archive : ArchiveSession {
    explicit Archive(const testsupport::TestDatabase& db) : ArchiveSession(db) {}

    // A value as the database prints it.
    QString value(const QString& sql) const { return column(*conn, sql).value(0); }
};

size_t rowWhere(const adtg::TableGram& g, const QString& name, const QString& value) {
    const int c = Package::columnOf(g, name);
    for (size_t r = 0; r < g.rows.size(); ++r)
        if (viewer::valueText(g.rows[r].value(size_t(c)), g) == value) return r;
    throw db::SysError(db::errnum::ColumnNotFound, name + QLatin1Char('=') + value);
}

// The demo's jh report as a replace changes it: another remark (report_index changed), another
// page title (report_info has no key: one row deleted, one inserted), item 4 with another
// content (changed), item 10 gone (deleted) and a new item 11 (inserted).
Package editedJhReport(const db::ConnectionPtr& c) {
    Package p = Package::of(c, kJhReport);
    Package::set(p.index(), 0, QStringLiteral("remark"), adtg::Value(kEditedRemark));
    Package::set(p.info(),
                 rowWhere(p.info(), QStringLiteral("info_type"), QStringLiteral("PAGE_TITLE")),
                 QStringLiteral("info_value"), adtg::Value(kEditedTitle));
    adtg::TableGram& data = p.data();
    Package::set(data, rowWhere(data, QStringLiteral("item_id"), QStringLiteral("4")),
                 QStringLiteral("data_description1"), adtg::Value(kEditedItem));
    adtg::Row added = data.rows[rowWhere(data, QStringLiteral("item_id"), QStringLiteral("9"))];
    data.rows.erase(data.rows.begin() +
                    qsizetype(rowWhere(data, QStringLiteral("item_id"), QStringLiteral("10"))));
    data.rows.push_back(added);
    Package::set(data, data.rows.size() - 1, QStringLiteral("item_id"), adtg::Value(qint32(11)));
    return p;
}

engine::PackagePlan planOf(const QString& base, MsgAnswer answer) {
    return engine::ImportPlanner(answer).plan({base}).front();
}

// The column of the model whose header begins with `name`.
int columnNamed(const QAbstractItemModel& model, const QString& name) {
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.headerData(c, Qt::Horizontal).toString().section(QLatin1Char('\n'), 0, 0) == name)
            return c;
    return -1;
}

// The model's row whose column `name` reads `value` and whose change is `change`.
int rowWhere(const QAbstractItemModel& model, const QString& name, const QString& value,
             const QString& change) {
    const int c = columnNamed(model, name);
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.index(r, c).data().toString() == value &&
            model.index(r, 0).data(RowsModel::ChangeRole).toString() == change)
            return r;
    return -1;
}

// Each row's change and the value of column `name`: "unchanged 1", "delete 10" ...
QStringList changes(const QAbstractItemModel& model, const QString& name) {
    QStringList out;
    const int c = columnNamed(model, name);
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, 0).data().toString() + QLatin1Char(' ') +
                   model.index(r, c).data().toString();
    return out;
}

QStringList items(const QListWidget* list) {
    QStringList out;
    for (int i = 0; list && i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

QString reportValue(const viewer::PackageWindow& w, const QString& label) {
    const QLabel* value = w.reportValue(label);
    return value ? value->text() : QStringLiteral("<no row>");
}

}  // namespace

class TestViewer : public QObject {
    Q_OBJECT

private slots:
    void fileModel_data();
    void fileModel();
    void planModel_data();
    void planModel();
    void window_data();
    void window();
    void importButton_data();
    void importButton();
};

// A real package file's columns and values: each header names the column and its type, a cell
// reads as the file holds it, null apart from empty text and from the text "NULL".
void TestViewer::fileModel_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("where");  // the row: "column=value" of the index file's way
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("null");
    QTest::newRow("a name") << 0 << "report_name"
                            << "WSTR 100"
                            << "report_id=" + kJhReport << kJhName << false;
    QTest::newRow("a numeric") << 0 << "report_version"
                               << "NUMERIC 4,1"
                               << "report_id=" + kJhReport << "1.0" << false;
    QTest::newRow("a date") << 0 << "created_on"
                            << "DBDATE"
                            << "report_id=" + kJhReport << "2016-01-08" << false;
    QTest::newRow("a boolean") << 0 << "is_default"
                               << "BOOL"
                               << "report_id=" + kJhReport << "True" << false;
    QTest::newRow("a time") << 0 << "created_time"
                            << "DBTIME"
                            << "report_id=" + kJhReport << "10:15:00" << false;
    QTest::newRow("a timestamp") << 3 << "modified_at"
                                 << "DBTIMESTAMP"
                                 << "item_id=2"
                                 << "2016-01-08T10:20:00" << false;
    QTest::newRow("an integer") << 3 << "item_serial"
                                << "I8"
                                << "item_id=2"
                                << "201601080002" << false;
    QTest::newRow("a null") << 1 << "info_remark"
                            << "WSTR 200"
                            << "info_type=SQL_SELECT"
                            << "NULL" << true;
    QTest::newRow("empty text") << 1 << "info_remark"
                                << "WSTR 200"
                                << "info_type=SQL_ORDER"
                                << "" << false;
    QTest::newRow("the text NULL") << 1 << "info_remark"
                                   << "WSTR 200"
                                   << "info_type=PAGE_TITLE"
                                   << "NULL" << false;
    QTest::newRow("bytes") << 2 << "watermark"
                           << "BYTES"
                           << "page_kind=1"
                           << "0x00ff10" << false;
}

void TestViewer::fileModel() {
    QFETCH(int, step);
    QFETCH(QString, column);
    QFETCH(QString, type);
    QFETCH(QString, where);
    QFETCH(QString, text);
    QFETCH(bool, null);

    testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::Empty);
    QVERIFY2(db.isReady(), qPrintable(db.problem()));
    Archive a(db);
    Package p = Package::of(a.conn, kJhReport);
    adtg::TableGram& info = p.info();
    const auto setting = [&info](const char* infoType) {
        return rowWhere(info, QStringLiteral("info_type"), QLatin1String(infoType));
    };
    Package::set(info, setting("SQL_SELECT"), QStringLiteral("info_remark"), adtg::Value());
    Package::set(info, setting("SQL_ORDER"), QStringLiteral("info_remark"), adtg::Value(QString()));
    Package::set(info, setting("PAGE_TITLE"), QStringLiteral("info_remark"),
                 adtg::Value(QStringLiteral("NULL")));
    Package::set(p.format(), 0, QStringLiteral("watermark"),
                 adtg::Value(QByteArray::fromHex("00ff10")));
    // A deleted row stays in a file that was saved after a delete; the import does not read it.
    p.data().rows.front().setStatus(adtg::RowStatus::Deleted);
    QString why;
    QVERIFY2(p.write(a.base, &why), qPrintable(why));

    const viewer::PackageContents package = viewer::PackageContents::read(a.base, 936);
    QVERIFY(package.anyFileRead());
    QCOMPARE(package.report[0], engine::Cell(kJhReport));
    QCOMPARE(package.report[1], engine::Cell(kJhName));
    RowsModel model;
    model.showFile(package.files[size_t(step)].rows);
    const adtg::TableGram& gram = p.grams[size_t(step)];
    QCOMPARE(model.columnCount(), int(gram.columns.size()));
    QCOMPARE(model.rowCount(), int(gram.liveRowCount()));
    QVERIFY(!model.hasChangeColumn());

    const int c = columnNamed(model, column);
    QVERIFY2(c >= 0, qPrintable(column));
    QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), column + QLatin1Char('\n') + type);
    QCOMPARE(model.headerData(c, Qt::Horizontal, RowsModel::TypeNameRole).toString(), type);

    const QString key = where.section(QLatin1Char('='), 0, 0);
    const QString keyValue = where.section(QLatin1Char('='), 1);
    const int k = columnNamed(model, key);
    int row = -1;
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.index(r, k).data().toString() == keyValue) row = r;
    QVERIFY2(row >= 0, qPrintable(where));
    const QModelIndex cell = model.index(row, c);
    QCOMPARE(cell.data().toString(), text);
    QCOMPARE(cell.data(RowsModel::NullRole).toBool(), null);
    QCOMPARE(cell.data(Qt::FontRole).value<QFont>().italic(), null);
    QCOMPARE(cell.data(Qt::ForegroundRole).isValid(), null);
    QVERIFY(!cell.data(Qt::BackgroundRole).isValid());
    // Item 1 is the deleted row.
    if (step == 3)
        for (int r = 0; r < model.rowCount(); ++r)
            QVERIFY(model.index(r, k).data().toString() != QLatin1String("1"));
}

// A replace with every kind of change, planned on each back end: each table's rows as the plan
// sees them, the rows the import deletes among them where they stood.
void TestViewer::planModel_data() {
    testsupport::addBackendRows();
}

void TestViewer::planModel() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    Archive a(db);
    const QString id = db::sqlLiteral(kJhReport);
    const QString oldRemark =
        a.value(QStringLiteral("select remark from report_index where report_id = ") + id);
    const QString oldTitle = a.value(QStringLiteral("select info_value from report_info where "
                                                    "info_type = 'PAGE_TITLE' and report_id = ") +
                                     id);
    const QString oldItem =
        a.value(QStringLiteral("select data_description1 from report_data where item_id = 4 and "
                               "report_id = ") +
                id);
    QString why;
    QVERIFY2(editedJhReport(a.conn).write(a.base, &why), qPrintable(why));
    const viewer::PackageContents package = viewer::PackageContents::read(a.base, 936);
    const auto plan = std::make_shared<const engine::PackagePlan>(planOf(a.base, MsgAnswer::Yes));
    QCOMPARE(engine::outcomeWord(plan->action), QStringLiteral("replace"));
    QCOMPARE(plan->tables.size(), size_t(4));

    std::array<RowsModel, 4> models;
    for (size_t t = 0; t < models.size(); ++t) {
        models[t].showPlan(plan, t, package.files[t].rows);
        QVERIFY(models[t].hasChangeColumn());
        QCOMPARE(models[t].headerData(0, Qt::Horizontal).toString(), vt::kChangeColumn);
        // Every row the table will hold, and every row it loses.
        QCOMPARE(models[t].rowCount(),
                 int(plan->after[t].rows.size()) + int(plan->tables[t].deleted));
        QCOMPARE(models[t].columnCount(), int(plan->tables[t].columns.size()) + 1);
        const int reportId = columnNamed(models[t], QStringLiteral("report_id"));
        QVERIFY(reportId > 0);
        QCOMPARE(models[t].headerData(reportId, Qt::Horizontal, RowsModel::TypeNameRole).toString(),
                 QStringLiteral("WSTR 50"));
    }

    // report_index: the remark changes; the rest of the row is as it was.
    const RowsModel& index = models[0];
    const int remark = columnNamed(index, QStringLiteral("remark"));
    const int name = columnNamed(index, QStringLiteral("report_name"));
    QCOMPARE(index.index(0, 0).data().toString(), QStringLiteral("changed"));
    QCOMPARE(index.index(0, remark).data().toString(), kEditedRemark);
    QVERIFY(index.index(0, remark).data(RowsModel::CellChangedRole).toBool());
    QCOMPARE(index.index(0, remark).data(Qt::ToolTipRole).toString(),
             oldRemark + QStringLiteral(" → ") + kEditedRemark);
    QCOMPARE(index.index(0, remark).data(Qt::BackgroundRole).value<QColor>(),
             RowsModel::changedCellColour());
    QVERIFY(!index.index(0, name).data(RowsModel::CellChangedRole).toBool());
    QVERIFY(!index.index(0, name).data(Qt::ToolTipRole).isValid());
    QCOMPARE(index.index(0, name).data(Qt::BackgroundRole).value<QColor>(),
             RowsModel::rowColour(engine::RowChange::Changed));
    QCOMPARE(index.index(0, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("remark: ") + oldRemark + QStringLiteral(" → ") + kEditedRemark);

    // report_info has no key: the old title goes, the new one comes.
    const RowsModel& info = models[1];
    const int value = columnNamed(info, QStringLiteral("info_value"));
    const int deleted = rowWhere(info, QStringLiteral("info_value"), oldTitle, "delete");
    const int inserted = rowWhere(info, QStringLiteral("info_value"), kEditedTitle, "insert");
    QVERIFY(deleted >= 0 && inserted >= 0);
    QCOMPARE(info.index(deleted, value).data(Qt::BackgroundRole).value<QColor>(),
             RowsModel::rowColour(engine::RowChange::Delete));
    QCOMPARE(info.index(inserted, value).data(Qt::BackgroundRole).value<QColor>(),
             RowsModel::rowColour(engine::RowChange::Insert));
    for (int r = 0; r < info.rowCount(); ++r)
        if (r != deleted && r != inserted) {
            QCOMPARE(info.index(r, 0).data().toString(), QStringLiteral("unchanged"));
            QVERIFY(!info.index(r, value).data(Qt::BackgroundRole).isValid());
        }

    // report_data: item 4 changed, item 10 deleted where it stood, item 11 new.
    const RowsModel& data = models[3];
    QCOMPARE(changes(data, QStringLiteral("item_id")),
             QStringList({"unchanged 1", "unchanged 2", "unchanged 3", "changed 4", "unchanged 5",
                          "unchanged 6", "unchanged 7", "unchanged 8", "unchanged 9", "delete 10",
                          "insert 11"}));
    const int content = columnNamed(data, QStringLiteral("data_description1"));
    QCOMPARE(data.index(3, content).data().toString(), kEditedItem);
    QCOMPARE(data.index(3, content).data(Qt::ToolTipRole).toString(),
             oldItem + QStringLiteral(" → ") + kEditedItem);
    QVERIFY(!data.index(9, content).data(RowsModel::CellChangedRole).toBool());
}

// The window offscreen: its report, a tab for each file, and with a database the plan's action,
// messages and warnings, and the import button only for a plan that stores the report.
void TestViewer::window_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("plan");  // -1 none, else the answer to its questions
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("because");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QStringList>("summaries");
    QTest::addColumn<bool>("changeColumn");
    QTest::addColumn<bool>("importButton");
    const QString replace = QStringLiteral(
        "提示信息：名为“归档文件目录”的报表已经存在，是否更新"
        "该报表的定义数据？");
    const QStringList none{vt::kNoMessages};
    const QStringList fileRows{"文件中有 1 行。", "文件中有 6 行。", "文件中有 2 行。",
                               "文件中有 10 行。"};
    QTest::newRow("the package alone")
        << "edited" << -1 << ""
        << ""
        << "" << QStringList() << QStringList() << fileRows << false << false;
    QTest::newRow("replace, Yes")
        << "edited" << int(MsgAnswer::Yes) << kJhGroup << "替换 (replace)"
        << "" << QStringList{replace + vt::kAnsweredYes} << none
        << QStringList{"导入后表中有 1 行：新增 0 行，删除 0 行，修改 1 行，不变 0 行。",
                       "导入后表中有 6 行：新增 1 行，删除 1 行，修改 0 行，不变 5 行。",
                       "导入后表中有 2 行：新增 0 行，删除 0 行，修改 0 行，不变 2 行。",
                       "导入后表中有 10 行：新增 1 行，删除 1 行，修改 1 行，不变 8 行。"}
        << true << true;
    // Nothing is imported, so the package's own rows are what there is to see.
    QTest::newRow("replace, No") << "edited" << int(MsgAnswer::No) << kJhGroup << "拒绝 (refuse)"
                                 << "answered No" << QStringList{replace + vt::kAnsweredNo} << none
                                 << fileRows << false << false;
    QTest::newRow("a group that is no category")
        << "edited" << int(MsgAnswer::Yes) << "no_such_group"
        << "替换 (replace)"
        << "" << QStringList{replace + vt::kAnsweredYes}
        << QStringList{"the group \"no_such_group\" names no archive category"}
        << QStringList{"导入后表中有 1 行：新增 0 行，删除 0 行，修改 1 行，不变 0 行。",
                       "导入后表中有 6 行：新增 1 行，删除 1 行，修改 0 行，不变 5 行。",
                       "导入后表中有 2 行：新增 0 行，删除 0 行，修改 0 行，不变 2 行。",
                       "导入后表中有 10 行：新增 1 行，删除 1 行，修改 1 行，不变 8 行。"}
        << true << true;
    const QStringList noFormat{"文件中有 1 行。", "文件中有 6 行。", "未能读取此文件：文件不存在",
                               "文件中有 10 行。"};
    QTest::newRow("a file missing")
        << "no .RDC" << -1 << ""
        << ""
        << "" << QStringList() << QStringList() << noFormat << false << false;
    QTest::newRow("a file missing, planned")
        << "no .RDC" << int(MsgAnswer::Yes) << kJhGroup << "拒绝 (refuse)"
        << "报表数据定义文件不存在。" << QStringList{"提示信息：报表数据定义文件不存在。"} << none
        << noFormat << false << false;
}

void TestViewer::window() {
    QFETCH(QString, situation);
    QFETCH(int, plan);
    QFETCH(QString, group);
    QFETCH(QString, action);
    QFETCH(QString, because);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, warnings);
    QFETCH(QStringList, summaries);
    QFETCH(bool, changeColumn);
    QFETCH(bool, importButton);

    testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::Empty);
    QVERIFY2(db.isReady(), qPrintable(db.problem()));
    Archive a(db);
    QString why;
    QVERIFY2(editedJhReport(a.conn).write(a.base, &why), qPrintable(why));
    if (situation == QLatin1String("no .RDC")) QVERIFY(QFile::remove(a.base + ".RDC"));
    CReportDataOut().ReportGroupid(group);

    viewer::PackageContents package = viewer::PackageContents::read(a.base, 936);
    std::unique_ptr<viewer::PackageWindow> w;
    if (plan < 0) {
        w = std::make_unique<viewer::PackageWindow>(std::move(package));
    } else {
        const auto planner = [&a, plan] { return planOf(a.base, MsgAnswer(plan)); };
        w = std::make_unique<viewer::PackageWindow>(std::move(package), planner(), planner);
    }
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    QCOMPARE(reportValue(*w, vt::kReportId), kJhReport);
    QCOMPARE(reportValue(*w, vt::kReportName), kJhName);
    QCOMPARE(reportValue(*w, vt::kReportGroup), kJhGroup);
    QCOMPARE(reportValue(*w, vt::kPackagePath), a.base);
    QCOMPARE(w->tabFiles->count(), 4);
    const QStringList tabs{".RDA report_index", ".RDB report_info", ".RDC report_format",
                           ".RDD report_data"};
    for (int t = 0; t < 4; ++t) {
        QCOMPARE(w->tabFiles->tabText(t), tabs[t]);
        QCOMPARE(w->fileSummary(size_t(t))->text(), summaries[t]);
        const bool read = !summaries[t].startsWith(QStringLiteral("未能读取"));
        QCOMPARE(w->fileView(size_t(t)) != nullptr, read);
        QCOMPARE(w->fileModel(size_t(t))->hasChangeColumn(), changeColumn);
    }

    QCOMPARE(w->fraPlan != nullptr, plan >= 0);
    QCOMPARE(reportValue(*w, vt::kAction), plan < 0 ? QStringLiteral("<no row>") : action);
    QCOMPARE(reportValue(*w, vt::kBecause),
             because.isEmpty() ? QStringLiteral("<no row>") : because);
    QCOMPARE(items(w->lstMessages), messages);
    QCOMPARE(items(w->lstWarnings), warnings);
    QCOMPARE(w->cmdImport && w->cmdImport->isVisible(), importButton);
}

// The import button as a person uses it: confirmed, the real import runs with its own question
// and the window plans again, now against what the database holds; not confirmed, nothing
// happens; a package damaged since it was planned fails the import, which the window tells.
void TestViewer::importButton_data() {
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("damage");
    QTest::addColumn<bool>("imported");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QString>("action");  // of the new plan
    QTest::newRow("confirmed") << true << false << true << false << "replace";
    QTest::newRow("not confirmed") << false << false << false << false << "replace";
    QTest::newRow("damaged after planning") << true << true << false << true << "fail";
}

void TestViewer::importButton() {
    QFETCH(bool, confirm);
    QFETCH(bool, damage);
    QFETCH(bool, imported);
    QFETCH(bool, reported);
    QFETCH(QString, action);

    testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::Empty);
    QVERIFY2(db.isReady(), qPrintable(db.problem()));
    Archive a(db);
    const QString remarkSql = QStringLiteral("select remark from report_index where report_id = ") +
                              db::sqlLiteral(kJhReport);
    const QString oldRemark = a.value(remarkSql);
    QString why;
    QVERIFY2(editedJhReport(a.conn).write(a.base, &why), qPrintable(why));
    const auto planner = [&a] { return planOf(a.base, MsgAnswer::Yes); };
    viewer::PackageWindow w(viewer::PackageContents::read(a.base, 936), planner(), planner);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.cmdImport->isVisible());
    if (damage) {
        QFile f(a.base + ".RDD");
        QVERIFY(f.open(QIODevice::ReadWrite) && f.resize(f.size() / 2));
    }

    // The window's own question first, then the import's replace question.
    services::ScriptedMessageBox box(MsgAnswer::No);
    const services::MessageBoxScope scope(box);
    box.queueAnswer(confirm ? MsgAnswer::Yes : MsgAnswer::No);
    box.queueAnswer(MsgAnswer::Yes);
    QTest::mouseClick(w.cmdImport, Qt::LeftButton);

    QCOMPARE(a.value(remarkSql), imported ? kEditedRemark : oldRemark);
    QCOMPARE(w.importReportedError(), reported);
    QVERIFY(!box.messages().isEmpty());
    QCOMPARE(box.messages().front().title, vt::kConfirmTitle);
    QCOMPARE(box.messages().front().text, vt::kConfirmImport.arg(kJhName, kJhGroup));
    if (!confirm) QCOMPARE(box.messages().size(), 1);
    if (imported) QCOMPARE(box.messages().back().text, vt::kImported.arg(kJhName, kJhGroup));
    QCOMPARE(engine::outcomeWord(w.plan()->action), action);
    if (imported) {
        // Planned again against the report as imported: nothing would change any more.
        for (const engine::TableDiff& t : w.plan()->tables)
            QCOMPARE(t.inserted + t.deleted + t.changed, qint64(0));
        QCOMPARE(
            w.fileSummary(3)->text(),
            QStringLiteral("导入后表中有 10 行：新增 0 行，删除 0 行，修改 0 行，不变 10 行。"));
    }
    QCOMPARE(w.cmdImport->isVisible(), action != QLatin1String("fail"));
}

QTEST_MAIN(TestViewer)
#include "tst_viewer.moc"
