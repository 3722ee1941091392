// The import plan against the import itself, on the demo archive of every back end: a plan
// leaves the database exactly as it was and no transaction open, and the real import run
// afterwards with the same answers does what the plan said, message for message and row for
// row. Several packages in one plan are each planned as if the ones before had been imported.
// The row comparison the plan rests on is checked on its own.
#include "engine/cdatahandle.h"
#include "engine/importplan.h"
#include "engine/packagecheck.h"
#include "import/importsession.h"
#include "services/errorreporter.h"
#include "services/messagebox.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/reportdataout.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace importtest;
using engine::Outcome;
using engine::PackagePlan;
using engine::TableRows;
using services::MsgAnswer;

namespace {

// Serves in both directions: cellText writes it for a null cell, and the table lambda of
// compareRows reads it back as one. Empty text stays an empty string, so the two can be told apart
// in every comparison of lines.
const QString kNull = QStringLiteral("<null>");
const QString kNewId = QStringLiteral("PLAN-NEW-1");
const QString kNewName = QStringLiteral("计划新报表");
const QString kStatName = QStringLiteral("计划统计报表");
// A data report of archive_description_jh, which a package of that name clashes with.
const QString kBoxSpineName = QStringLiteral("归档文件盒脊背");

QString cellText(const engine::Cell& cell) {
    return cell ? *cell : kNull;
}

QString optionalText(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("<none>");
}

// Rows of the four tables, one line each: "table|cell|cell...", after a line of its columns.
QStringList rowLines(const std::vector<TableRows>& tables) {
    // The line of columns is written even for a table without rows, so two results that differ in
    // their columns or the order of them compare unequal although no cell does.
    QStringList lines;
    for (const TableRows& t : tables) {
        lines << t.table + QStringLiteral(": ") + t.columns.join(QLatin1Char(','));
        for (const engine::CellRow& row : t.rows) {
            QStringList cells{t.table};
            for (const engine::Cell& cell : row) cells << cellText(cell);
            lines << cells.join(QLatin1Char('|'));
        }
    }
    return lines;
}

// Per table, in package order: "inserted/deleted/changed/unchanged".
QString diffCounts(const std::vector<engine::TableDiff>& tables) {
    // The counts of a table are joined by slashes and the tables by a blank, so "1/0/0/0 3/0/0/0"
    // means one row inserted in the first table and three in the second.
    QStringList out;
    for (const engine::TableDiff& t : tables)
        out << QStringLiteral("%1/%2/%3/%4")
                   .arg(t.inserted)
                   .arg(t.deleted)
                   .arg(t.changed)
                   .arg(t.unchanged);
    return out.join(QLatin1Char(' '));
}

// The common form of a planned message and one really shown, which lets importAsPlanned compare
// the two lists as text. Without a question the answer is left out: the line ends in "OK" whatever
// `yes` holds.
QString messageLine(const QString& title, const QString& text, services::MsgIcon icon,
                    bool question, bool yes) {
    return QStringLiteral("%1|%2|icon %3|%4")
        .arg(title, text)
        .arg(int(icon))
        .arg(question ? (yes ? QStringLiteral("asked, Yes") : QStringLiteral("asked, No"))
                      : QStringLiteral("OK"));
}

QStringList messageLines(const QList<engine::PlanMessage>& messages) {
    QStringList lines;
    for (const engine::PlanMessage& m : messages)
        lines << messageLine(m.title, m.text, m.icon, m.question, m.answeredYes);
    return lines;
}

// A scripted box has no flag for a question; it counts as one when its buttons are Yes and No. The
// recorded answer matters just in that case.
QStringList messageLines(const QList<services::ScriptedMessageBox::Message>& messages) {
    QStringList lines;
    for (const services::ScriptedMessageBox::Message& m : messages)
        lines << messageLine(m.title, m.text, m.icon, m.buttons == services::MsgButtons::YesNo,
                             m.answer == MsgAnswer::Yes);
    return lines;
}

// The rows of the four tables that belong to other reports than `reportId`, as text, sorted.
QStringList otherRows(db::Connection& c, const QString& reportId) {
    // Taken before and after an import, this shows whether the import touched a report it had no
    // business with. value() yields an empty string for a line with too few cells, where an index
    // would be out of range.
    QStringList rows = snapshot(c);
    rows.removeIf([&](const QString& row) {
        const QStringList cells = row.split(QLatin1Char('|'));
        const bool index = cells.first() == QLatin1String("report_index");
        // report_index has the name first and the id second; the other tables the id first.
        return cells.value(index ? 2 : 1) == reportId;
    });
    return rows;
}

// The demo archive on one database, the façade set to the target group, and a folder for
// packages.
struct Archive : ArchiveSession {
    Archive(const testsupport::TestDatabase& db, const QString& group)
        : ArchiveSession(db, group) {}

    // A package is named by its path without extension; the .RDA, .RDC and .RDD files lie side by
    // side at that base. The planner and the import both take this base.
    QString packageAt(const QString& name) const { return dir.filePath(name); }
};

// Finds the first row whose cell, turned to text as the import does it, equals `value`. It throws
// when there is none, because the callers cast the result to size_t and a -1 would become a huge
// index.
int rowWhere(const adtg::TableGram& g, const QString& column, const QString& value) {
    const int c = Package::columnOf(g, column);
    for (size_t r = 0; r < g.rows.size(); ++r)
        if (engine::importValueText(g.rows[r].value(size_t(c)), g.codePage) == value) return int(r);
    throw db::SysError(db::errnum::ColumnNotFound, column + QLatin1Char('=') + value);
}

// A new report made of a demo report: another id and name.
Package newReport(const db::ConnectionPtr& c, const QString& from, const QString& id,
                  const QString& name) {
    // Starting from a report of the database gives a package with real contents in all its tables.
    // The name is changed on row 0 of the index table, the row that describes the report itself.
    Package p = Package::of(c, from);
    p.setReportId(id);
    Package::set(p.index(), 0, QStringLiteral("report_name"), adtg::Value(name));
    return p;
}

// The demo's jh report with every kind of row change: a new remark (report_index changed), a
// setting of another value (report_info, which has no key: one row out, one in), item 4 with
// another content and item 5 a microsecond later (changed), item 10 gone and item 11 new.
Package changedJhReport(const db::ConnectionPtr& c) {
    // The edits and the counts expected by the "replace, Yes" row belong together: a further edit
    // here changes the numbers there.
    Package p = Package::of(c, kJhReport);
    Package::set(p.index(), 0, QStringLiteral("remark"), adtg::Value(QStringLiteral("计划替换")));
    Package::set(
        p.info(),
        size_t(rowWhere(p.info(), QStringLiteral("info_type"), QStringLiteral("PAGE_TITLE"))),
        QStringLiteral("info_value"), adtg::Value(QStringLiteral("计划标题")));
    adtg::TableGram& data = p.data();
    // Looks the row up again at each call instead of keeping an index, so a position is right for
    // the rows as they are at that moment, also after rows were added or taken out.
    const auto item = [&data](int id) {
        return size_t(rowWhere(data, QStringLiteral("item_id"), QString::number(id)));
    };
    Package::set(data, item(4), QStringLiteral("data_description1"),
                 adtg::Value(QStringLiteral("@A计划题名")));
    const size_t modified = size_t(Package::columnOf(data, QStringLiteral("modified_at")));
    // get gives a null pointer when the cell does not hold a timestamp. The throw then names the
    // cause, where reading through the pointer would crash the test.
    const adtg::DbTimestamp* at = data.rows[item(5)].value(modified).get<adtg::DbTimestamp>();
    if (!at) throw db::SysError(db::errnum::TypeMismatch, QStringLiteral("modified_at of item 5"));
    adtg::DbTimestamp later = *at;
    // The fraction counts nanoseconds, so 1000 is one microsecond. A difference this small must
    // still come out as a changed row.
    later.fraction += 1000;
    data.rows[item(5)].set(modified, adtg::Value(later));
    // A copy by value, made before the erase moves the rows behind item 10. It keeps the report id
    // and all other cells of item 9, so the new row belongs to the same report and differs from
    // item 9 in its item_id alone.
    adtg::Row added = data.rows[item(9)];
    data.rows.erase(data.rows.begin() + qsizetype(item(10)));
    data.rows.push_back(added);
    Package::set(data, data.rows.size() - 1, QStringLiteral("item_id"), adtg::Value(qint32(11)));
    return p;
}

// Occupies a name in a group: one index row of type 1 that is not a default, with no rows in the
// other tables. The literals go through sqlLiteral, which the quoting of the names depends on.
void insertReport(db::Connection& c, const QString& id, const QString& name, const QString& group) {
    c.execute(QStringLiteral("insert into report_index (report_id, report_name, report_type, "
                             "report_group_id, is_default) values (%1, %2, 1, %3, '0')")
                  .arg(db::sqlLiteral(id), db::sqlLiteral(name), db::sqlLiteral(group)));
}

// Writes the package of a situation of the plan-then-import table at `base`, and makes the
// database ready for it; the reason when it cannot.
QString prepare(const QString& situation, Archive& a, const QString& base) {
    // Turns the bool and the out parameter of Package::write into the convention of prepare: an
    // empty string is success, other text is the reason.
    const auto write = [&base](const Package& p) {
        QString why;
        return p.write(base, &why) ? QString() : why;
    };
    // ReadWrite keeps the contents on opening, so `how` works on the bytes already written. That
    // is why the package has to be on disk before this is called.
    const auto damage = [&base](const char* extension, const std::function<bool(QFile&)>& how) {
        QFile f(base + QLatin1String(extension));
        if (!f.open(QIODevice::ReadWrite) || !how(f))
            return f.fileName() + QStringLiteral(": ") + f.errorString();
        return QString();
    };
    const auto halve = [](QFile& f) { return f.resize(f.size() / 2); };

    // The situations down to the clashes build a package of their own and return at once. The
    // others share the new photo report made below them.
    if (situation == QLatin1String("replace")) return write(changedJhReport(a.conn));
    if (situation == QLatin1String("statistics, empty group")) {
        Package p = newReport(a.conn, kStatReport, kNewId, kStatName);
        // The group is emptied in the package, so the plan has to supply the target group. The
        // expected row checks this through groupFilled.
        Package::set(p.index(), 0, QStringLiteral("report_group_id"), adtg::Value(QString()));
        return write(p);
    }
    if (situation == QLatin1String("statistics report"))
        return write(newReport(a.conn, kStatReport, kNewId, kStatName));
    // The package takes the name of a data report already in the target group and must be renamed
    // with the suffix "_新导入". In the second situation that suffixed name is occupied beforehand
    // too, which leads to the warning and not to another rename.
    if (situation == QLatin1String("clash") ||
        situation == QLatin1String("clash, suffixed taken")) {
        if (situation != QLatin1String("clash"))
            insertReport(*a.conn, QStringLiteral("PLAN-TAKEN-1"),
                         kBoxSpineName + QStringLiteral("_新导入"), kJhGroup);
        return write(newReport(a.conn, kPhotoReport, kNewId, kBoxSpineName));
    }

    // From here on a situation matches one of the conditions at most. Changes to the contents come
    // before the write, damage to the files and the database after it. "new" matches none and gets
    // the package as it stands.
    Package p = newReport(a.conn, kPhotoReport, kNewId, kNewName);
    if (situation == QLatin1String("format only")) p.makeFormatOnly();
    // The last row of the items gets the foreign id. The photo report has 4 items, hence the
    // expected message names row 4, counted from 1.
    if (situation == QLatin1String("item of another report"))
        Package::set(p.data(), p.data().rows.size() - 1, QStringLiteral("report_id"),
                     adtg::Value(QStringLiteral("OTHER-1")));
    if (const QString why = write(p); !why.isEmpty()) return why;
    if (situation == QLatin1String("truncated .RDD")) return damage(".RDD", halve);
    if (situation == QLatin1String("truncated .RDA")) return damage(".RDA", halve);
    if (situation == QLatin1String("garbled .RDC"))
        return damage(".RDC", [](QFile& f) {
            // Overwrites the middle half and leaves the size alone: in a file of 400 bytes, bytes
            // 100 to 299 become 0xA5 while the first and last 100 stay. The file can thus still be
            // opened and begins as before.
            const QByteArray noise(int(f.size() / 2), '\xa5');
            return f.seek(f.size() / 4) && f.write(noise) == noise.size();
        });
    if (situation == QLatin1String("refused item")) {
        // The server refuses the first item: on PostgreSQL the import's transaction is then
        // broken until it rolls back to where it began.
        if (a.dialect == QLatin1String("postgresql")) {
            // PostgreSQL triggers call a function, so that has to exist before the trigger. The
            // trigger stays in place after prepare, so the plan and the real import meet the same
            // refusal.
            a.conn->execute(
                QStringLiteral("create function rp_refuse() returns trigger language plpgsql as "
                               "$$ begin raise exception 'refused item'; end $$"));
            a.conn->execute(
                QStringLiteral("create trigger rp_refuse before insert on "
                               "report_data for each row execute function "
                               "rp_refuse()"));
        } else if (a.dialect == QLatin1String("mariadb")) {
            // SQLSTATE 45000 is the class for conditions raised by a user; with no handler in the
            // trigger it fails the insert.
            a.conn->execute(
                QStringLiteral("create trigger rp_refuse before insert on report_data for each "
                               "row signal sqlstate '45000' set message_text = 'refused item'"));
        } else {
            // SQLite's raise(abort) undoes the failing statement but leaves the transaction open,
            // unlike PostgreSQL, so the import has to roll back the earlier rows itself.
            a.conn->execute(
                QStringLiteral("create trigger rp_refuse before insert on "
                               "report_data begin select raise(abort, 'refused "
                               "item'); end"));
        }
    }
    if (situation == QLatin1String("missing .RDC"))
        return QFile::remove(base + QStringLiteral(".RDC")) ? QString()
                                                            : QStringLiteral("cannot remove .RDC");
    return QString();
}

// Runs the real import of the planned package with the same answer and checks that it did
// exactly what the plan said.
void importAsPlanned(Archive& a, const PackagePlan& plan, bool yes) {
    // All of the state before is read first, since DataInOperate changes the database. A failing
    // QCOMPARE below returns from this function alone, so a caller with more work to do must ask
    // QTest::currentTestFailed().
    const QStringList before = snapshot(*a.conn);
    const QStringList othersBefore = otherRows(*a.conn, plan.reportId);
    // The first table of reportRows is report_index, so a row in it means that the report is there
    // already. An empty id, as in a plan that stopped before it knew the report, is not looked up.
    const bool existed = !plan.reportId.isEmpty() &&
                         !engine::reportRows(*a.conn, plan.reportId).front().rows.empty();
    // The box answers as the planner was told to, and the scope has to stand before the import
    // runs. Otherwise a question would not reach the scripted box and its messages could not be
    // compared.
    services::ScriptedMessageBox box(yes ? MsgAnswer::Yes : MsgAnswer::No);
    const services::MessageBoxScope scope(box);
    // The count of error reports runs on over the whole session, so a report made by this import
    // shows as a rise and not as a value.
    const qsizetype reports = ArchiveSession::reportsMade();

    // DataInOperate takes no argument: the package reaches it through this global, which must be
    // set before the call.
    ModMain::gPackageBase = plan.package;
    const bool done = ModMain::gDataHandle().DataInOperate();
    const bool reported = ArchiveSession::reportsMade() > reports;

    QCOMPARE(a.conn->transactionDepth(), 0);
    QCOMPARE(messageLines(box.messages()), messageLines(plan.messages));
    // Refuse and Fail store nothing, so DataInOperate must return false for both. They are told
    // apart by the error report, which belongs to a failure alone.
    const bool stored = plan.action == Outcome::Create || plan.action == Outcome::Replace;
    QCOMPARE(done, stored);
    QCOMPARE(reported, plan.action == Outcome::Fail);
    if (!stored) {
        QCOMPARE(snapshot(*a.conn), before);
    } else {
        // Replace must go with a report that was there before the import and Create with one that
        // was not. In both cases the rows of other reports have to stay as they were.
        QCOMPARE(existed, plan.action == Outcome::Replace);
        QCOMPARE(otherRows(*a.conn, plan.reportId), othersBefore);
    }
    // This holds for refused and failed imports too when the id is known: the planned rows after
    // the import must then be those the database still has.
    if (!plan.reportId.isEmpty())
        QCOMPARE(rowLines(engine::reportRows(*a.conn, plan.reportId)), rowLines(plan.after));
}

}  // namespace

// Qt Test runs a test slot once per row of its _data slot. The class has no fields; planThenImport
// and severalPackages set up their own database and Archive in each run, so no row depends on
// another.
class TestPlan : public QObject {
    Q_OBJECT

private slots:
    void planThenImport_data();
    void planThenImport();
    void severalPackages_data();
    void severalPackages();
    void compareRows_data();
    void compareRows();
};

void TestPlan::planThenImport_data() {
    // The columns must be added before the rows, and the values streamed into a row follow the
    // order and the types of the columns. newBackendRow supplies the back end, so the rows start
    // with the situation.
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");  // %1 the package base; for a failure how it begins
    QTest::addColumn<QString>("reportId");
    QTest::addColumn<QString>("renamedTo");    // empty: none
    QTest::addColumn<QString>("groupFilled");  // empty: none
    QTest::addColumn<bool>("settingsAdded");
    QTest::addColumn<QString>("counts");  // per table inserted/deleted/changed/unchanged
    QTest::addColumn<QString>("warning");
    const QString jh = kJhGroup;
    const QString stat = QStringLiteral("statistics");
    const QString none;
    // A new report has inserts alone: 1 index row, 3 settings, 1 row in the third table and 4
    // items.
    const QString photoRows = QStringLiteral("1/0/0/0 3/0/0/0 1/0/0/0 4/0/0/0");
    // For a report that is not in the database and does not get there: no rows before, none after,
    // so even the unchanged count is 0.
    const QString nothing = QStringLiteral("0/0/0/0 0/0/0/0 0/0/0/0 0/0/0/0");
    const QString renamed = kBoxSpineName + QStringLiteral("_新导入");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "new report")
            << "new" << jh << false << "create" << none << kNewId << none << none << false
            << photoRows << none;
        // The counts follow from changedJhReport: the remark changes the index row; the title is
        // one setting out and one in, with 5 left; the third table keeps its 2 rows; of 10 items,
        // item 10 goes, 11 comes, 4 and 5 change and 7 stay.
        testsupport::newBackendRow(b, "replace, Yes")
            << "replace" << jh << true << "replace" << none << kJhReport << none << none << false
            << "0/0/1/0 1/1/0/5 0/0/0/2 1/1/2/7" << none;
        // With No the rows after are the rows before, so everything counts as unchanged: 1, 6, 2
        // and 10, the same totals that "replace, Yes" starts from.
        testsupport::newBackendRow(b, "replace, No")
            << "replace" << jh << false << "refuse"
            << "answered No" << kJhReport << none << none << false
            << "0/0/0/1 0/0/0/6 0/0/0/2 0/0/0/10" << none;
        testsupport::newBackendRow(b, "name of another report in the group: renamed")
            << "clash" << jh << false << "create" << none << kNewId << renamed << none << false
            << photoRows << none;
        testsupport::newBackendRow(b, "the new name is taken too")
            << "clash, suffixed taken" << jh << false << "create" << none << kNewId << renamed
            << none << false << photoRows
            << QStringLiteral(
                   "the new name \"%1\" is taken in the group \"%2\" as well: two "
                   "reports will share it")
                   .arg(renamed, jh);
        // Both additions are expected at once: the target group and the settings. report_info gets
        // 2 rows here, against 3 for the complete package.
        testsupport::newBackendRow(b, "data report without a group: group and settings")
            << "format only" << jh << false << "create" << none << kNewId << none << jh << true
            << "1/0/0/0 2/0/0/0 1/0/0/0 4/0/0/0" << none;
        testsupport::newBackendRow(b, "statistics report without a group")
            << "statistics, empty group" << stat << false << "create" << none << kNewId << none
            << stat << false << "1/0/0/0 6/0/0/0 1/0/0/0 6/0/0/0" << none;
        // The kind of the report has to fit the target: "statistics" takes no data reports, and
        // the next situation shows the reverse. The id is known by then, so the tables are
        // compared and come out empty.
        testsupport::newBackendRow(b, "data report into statistics")
            << "new" << stat << false << "refuse"
            << QStringLiteral("名为“计划新报表”的报表为数据报表，请在目录维护中进行导入！")
            << kNewId << none << none << false << nothing << none;
        testsupport::newBackendRow(b, "statistics report into a category")
            << "statistics report" << jh << false << "refuse"
            << QStringLiteral("名为“计划统计报表”的报表为统计报表，请在档案统计中进行导入！")
            << kNewId << none << none << false << nothing << none;
        // The failure comes after the report was identified, so the id is expected, and the counts
        // are zero because nothing of the import may remain.
        testsupport::newBackendRow(b, "truncated .RDD: its table import fails")
            << "truncated .RDD" << jh << false << "fail"
            << "过程：UpdateTable；" << kNewId << none << none << false << nothing << none;
        testsupport::newBackendRow(b, "garbled .RDC: its table import fails")
            << "garbled .RDC" << jh << false << "fail"
            << "过程：UpdateTable；" << kNewId << none << none << false << nothing << none;
        testsupport::newBackendRow(b, "the database refuses an item")
            << "refused item" << jh << false << "fail"
            << "过程：UpdateTable；" << kNewId << none << none << false << nothing << none;
        // Here the failure comes before the report is known. The id is empty and so is the counts
        // text, as the plan then holds no tables at all, unlike the four groups of zeros above.
        testsupport::newBackendRow(b, "truncated .RDA: the check of the report fails")
            << "truncated .RDA" << jh << false << "fail"
            << "过程：IsReportExist；" << none << none << none << false << QString() << none;
        testsupport::newBackendRow(b, "item of another report")
            << "item of another report" << jh << false << "refuse"
            << QStringLiteral("报表数据定义文件“%1.RDD”第4行属于报表“OTHER-1”，不属于报表“") +
                   kNewId + QStringLiteral("”，不能导入。")
            << none << none << none << false << QString() << none;
        testsupport::newBackendRow(b, "missing .RDC")
            << "missing .RDC" << jh << true << "refuse"
            << "报表数据定义文件不存在。" << none << none << none << false << QString() << none;
    }
}

void TestPlan::planThenImport() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, situation);
    QFETCH(QString, group);
    QFETCH(bool, yes);
    QFETCH(QString, action);
    QFETCH(QString, message);
    QFETCH(QString, reportId);
    QFETCH(QString, renamedTo);
    QFETCH(QString, groupFilled);
    QFETCH(bool, settingsAdded);
    QFETCH(QString, counts);
    QFETCH(QString, warning);
    Archive a(db, group);
    const QString base = a.packageAt(QStringLiteral("pkg"));
    // prepare may add a report or a trigger, so it has to run before the snapshot. Otherwise its
    // own changes would look like traces left by the plan.
    if (const QString why = prepare(situation, a, base); !why.isEmpty()) QFAIL(qPrintable(why));
    const QStringList before = snapshot(*a.conn);
    // Read from the database independently of the planner, to check the rows the plan gives as
    // `before`. Where no id is expected the plan must have no rows either.
    const std::vector<TableRows> rowsBefore =
        reportId.isEmpty() ? std::vector<TableRows>() : engine::reportRows(*a.conn, reportId);

    // The planner gets the answer as a value, the same one importAsPlanned later gives to the
    // message box.
    const std::vector<PackagePlan> plans =
        engine::ImportPlanner(yes ? MsgAnswer::Yes : MsgAnswer::No).plan({base});
    QCOMPARE(snapshot(*a.conn), before);
    QCOMPARE(a.conn->transactionDepth(), 0);
    QCOMPARE(plans.size(), size_t(1));
    const PackagePlan& p = plans.front();
    QCOMPARE(engine::outcomeWord(p.action), action);
    if (p.action == Outcome::Fail)
        QVERIFY2(p.message.startsWith(message), qPrintable(p.message));
    else
        QCOMPARE(p.message, QString(message).replace(QStringLiteral("%1"), base));
    QCOMPARE(p.reportId, reportId);
    // An empty column in the table of situations means no value, so it is turned into nullopt and
    // must match an optional that is not set.
    QCOMPARE(optionalText(p.renamedTo),
             optionalText(renamedTo.isEmpty() ? std::nullopt : std::optional(renamedTo)));
    QCOMPARE(optionalText(p.groupFilled),
             optionalText(groupFilled.isEmpty() ? std::nullopt : std::optional(groupFilled)));
    QCOMPARE(p.settingsAdded, settingsAdded);
    QCOMPARE(diffCounts(p.tables), counts);
    QCOMPARE(p.warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
    QCOMPARE(rowLines(p.before), rowLines(rowsBefore));

    // Comes last because it really changes the database; the checks above need the state before
    // the import.
    importAsPlanned(a, p, yes);
}

void TestPlan::severalPackages_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("second");  // "same": the first package again; "namesake"
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("renamedTo");
    QTest::addColumn<QStringList>("counts");
    const QString photoRows = QStringLiteral("1/0/0/0 3/0/0/0 1/0/0/0 4/0/0/0");
    for (const QString& b : testsupport::backendNames()) {
        // The second pass finds the rows the first one planned, so it replaces a report by itself:
        // no question of new rows, all of 1, 3, 1 and 4 unchanged.
        testsupport::newBackendRow(b, "the same new report twice")
            << "same" << QStringList{"create", "replace"} << QStringList{"<none>", "<none>"}
            << QStringList{photoRows, "0/0/0/1 0/0/0/3 0/0/0/1 0/0/0/4"};
        // The ids differ, so both are created. The name of the second is taken only by the planned
        // first one, so the suffix proves that the planner looked at its result.
        testsupport::newBackendRow(b, "the second named like the first")
            << "namesake" << QStringList{"create", "create"}
            << QStringList{"<none>", kNewName + QStringLiteral("_新导入")}
            << QStringList{photoRows, photoRows};
    }
}

// Each package is planned on what the ones before it left; the plan as a whole leaves nothing,
// and importing the packages one after the other does what the plan said of each.
void TestPlan::severalPackages() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, second);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, renamedTo);
    QFETCH(QStringList, counts);
    Archive a(db, kJhGroup);
    // Both in the target group, where the second one's name is looked for.
    const auto package = [&a](const QString& id) {
        Package p = newReport(a.conn, kPhotoReport, id, kNewName);
        Package::set(p.index(), 0, QStringLiteral("report_group_id"), adtg::Value(kJhGroup));
        return p;
    };
    QStringList bases{a.packageAt(QStringLiteral("first"))};
    QString why;
    QVERIFY2(package(kNewId).write(bases[0], &why), qPrintable(why));
    if (second == QLatin1String("same")) {
        // The same base is listed twice, with one package on disk, so the second import reads the
        // very same files.
        bases << bases[0];
    } else {
        bases << a.packageAt(QStringLiteral("second"));
        QVERIFY2(package(QStringLiteral("PLAN-NEW-2")).write(bases[1], &why), qPrintable(why));
    }
    const QStringList before = snapshot(*a.conn);

    // Yes is needed for the repeated package, whose second plan is a replacement; with No it would
    // be refused.
    const std::vector<PackagePlan> plans = engine::ImportPlanner(MsgAnswer::Yes).plan(bases);
    QCOMPARE(snapshot(*a.conn), before);
    QCOMPARE(a.conn->transactionDepth(), 0);
    QCOMPARE(plans.size(), size_t(2));
    for (size_t k = 0; k < plans.size(); ++k) {
        QCOMPARE(engine::outcomeWord(plans[k].action), actions[qsizetype(k)]);
        QCOMPARE(optionalText(plans[k].renamedTo), renamedTo[qsizetype(k)]);
        QCOMPARE(diffCounts(plans[k].tables), counts[qsizetype(k)]);
    }
    // The direct check of the chaining: what the first plan leaves is what the second one finds.
    // For the namesake the two plans concern different ids, so their rows cannot be compared.
    if (second == QLatin1String("same"))
        QCOMPARE(rowLines(plans[1].before), rowLines(plans[0].after));

    for (const PackagePlan& p : plans) {
        importAsPlanned(a, p, true);
        // The checks in importAsPlanned leave that function but not this loop. Going on would
        // import the next package into a state its plan was not made for.
        if (QTest::currentTestFailed()) return;
    }
}

void TestPlan::compareRows_data() {
    QTest::addColumn<QStringList>("before");  // rows of the columns id, a, b; cells split by |
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("key");
    QTest::addColumn<QString>("counts");    // inserted/deleted/changed/unchanged
    QTest::addColumn<QStringList>("rows");  // the rows that are not unchanged, in order
    const QStringList id{"id"};
    // By id: 1 is equal on both sides, 2 is missing after, 3 differs in column 2 (y to z), 4 is
    // new. The differences come in the order of the key, not grouped by kind.
    QTest::newRow("keyed: one of each")
        << QStringList{"1|x|y", "2|x|y", "3|x|y"} << QStringList{"1|x|y", "3|x|z", "4|x|y"} << id
        << "1/1/1/1" << QStringList{"delete 2|x|y", "changed 3|x|y -> 3|x|z [2]", "insert 4|x|y"};
    QTest::newRow("keyed: the changed columns")
        << QStringList{"1|x|y"} << QStringList{"1|u|v"} << id << "0/0/1/0"
        << QStringList{"changed 1|x|y -> 1|u|v [1,2]"};
    // As text "10" would sort before "2"; a numeric key sorts by value.
    QTest::newRow("keyed: numbers by value, 2 before 10")
        << QStringList{"10|x|y", "2|x|y"} << QStringList{} << id << "0/2/0/0"
        << QStringList{"delete 2|x|y", "delete 10|x|y"};
    // A leading blank or plus sign, a bare decimal point and an exponent still make a number;
    // "7E3A" and the full-width zero do not and follow as text. "1e1" equals 10 in value yet stays
    // a row of its own, listed after "10" although it comes first in the input.
    QTest::newRow("keyed: numbers in every form by value, then text")
        << QStringList{"abc|x|y", "1e1|x|y", "-1.5|x|y", "+4|x|y", " 3|x|y", "2.50|x|y", "10|x|y",
                       "０|x|y", "7E3A|x|y", ".5|x|y"}
        << QStringList{} << id << "0/10/0/0"
        << QStringList{"delete -1.5|x|y", "delete .5|x|y", "delete 2.50|x|y", "delete  3|x|y",
                       "delete +4|x|y", "delete 10|x|y", "delete 1e1|x|y", "delete 7E3A|x|y",
                       "delete abc|x|y", "delete ０|x|y"};
    // The pair of id and a identifies a row: (1,u) is gone, (1,w) is new and (1,x) is on both
    // sides with another b. With equal ids the second key column decides the order: u, w, x.
    QTest::newRow("keyed on two columns")
        << QStringList{"1|x|y", "1|u|y"} << QStringList{"1|x|z", "1|w|y"} << QStringList{"id", "a"}
        << "1/1/1/0" << QStringList{"delete 1|u|y", "insert 1|w|y", "changed 1|x|y -> 1|x|z [2]"};
    QTest::newRow("keyed: null and empty text differ")
        << QStringList{"1|<null>|y", "2||y"} << QStringList{"1||y", "2|<null>|y"} << id << "0/0/2/0"
        << QStringList{"changed 1|<null>|y -> 1||y [1]", "changed 2||y -> 2|<null>|y [1]"};
    // Without a key equal rows are paired off by number: "1|x|y" goes from two to one, giving one
    // unchanged and one deleted, and "2|x|y" from one to two, giving one unchanged and one
    // inserted.
    QTest::newRow("no key: duplicates are counted")
        << QStringList{"1|x|y", "1|x|y", "2|x|y"} << QStringList{"1|x|y", "2|x|y", "2|x|y"}
        << QStringList{} << "1/1/0/2" << QStringList{"delete 1|x|y", "insert 2|x|y"};
    QTest::newRow("no key: a changed row is one out, one in")
        << QStringList{"1|x|y"} << QStringList{"1|x|z"} << QStringList{} << "1/1/0/0"
        << QStringList{"delete 1|x|y", "insert 1|x|z"};
    QTest::newRow("no key: null and empty text differ")
        << QStringList{"1|<null>|y"} << QStringList{"1||y"} << QStringList{} << "1/1/0/0"
        << QStringList{"delete 1|<null>|y", "insert 1||y"};
    // The columns are id, a and b, so item_id cannot serve as a key. The comparison falls back to
    // counting whole rows and reports an empty key.
    QTest::newRow("a key the rows lack: as multisets")
        << QStringList{"1|x|y"} << QStringList{"1|x|z"} << QStringList{"item_id"} << "1/1/0/0"
        << QStringList{"delete 1|x|y", "insert 1|x|z"};
}

void TestPlan::compareRows() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, key);
    QFETCH(QString, counts);
    QFETCH(QStringList, rows);
    // split keeps empty parts, so "2||y" gives three cells with empty text in the middle, while
    // "<null>" gives a cell without a value.
    const auto table = [](const QStringList& lines) {
        TableRows t;
        t.table = QStringLiteral("t");
        t.columns = QStringList{"id", "a", "b"};
        for (const QString& line : lines) {
            engine::CellRow row;
            for (const QString& cell : line.split(QLatin1Char('|')))
                row.push_back(cell == kNull ? engine::Cell() : engine::Cell(cell));
            t.rows.push_back(row);
        }
        return t;
    };
    const auto line = [](const engine::CellRow& row) {
        QStringList cells;
        for (const engine::Cell& cell : row) cells << cellText(cell);
        return cells.join(QLatin1Char('|'));
    };

    const engine::TableDiff diff = engine::compareRows(table(before), table(after), key);
    QCOMPARE(diffCounts({diff}), counts);
    QStringList shown;
    for (const engine::RowDiff& r : diff.rows) {
        // Writes a difference in the form of the expected rows: an insert shows the row after, a
        // delete the row before, a change both and the changed columns, as in "changed 3|x|y ->
        // 3|x|z [2]". The column numbers count from 0, so 2 is b.
        QString s = engine::rowChangeWord(r.change) + QLatin1Char(' ');
        if (r.change == engine::RowChange::Insert) {
            s += line(r.after);
        } else if (r.change == engine::RowChange::Delete) {
            s += line(r.before);
        } else {
            QStringList columns;
            for (const int c : r.changedColumns) columns << QString::number(c);
            s += line(r.before) + QStringLiteral(" -> ") + line(r.after) + QStringLiteral(" [") +
                 columns.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        shown << s;
    }
    QCOMPARE(shown, rows);
    // The key in the result is the one really used, so the fallback for missing key columns has to
    // show here as an empty list.
    QCOMPARE(diff.key, key == QStringList{"item_id"} ? QStringList() : key);
}

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"
