// The import of report packages on real databases: group fill-in, rename on a name clash, the
// type rule, replace, missing files, packages whose files do not belong together, column
// counts, where the package is read from, and an import that fails at any of its writes
// leaving the database as it was.
#include "engine/cdatahandle.h"
#include "importsession.h"
#include "services/errorreporter.h"
#include "services/messagebox.h"
#include "services/programfolder.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/reportdataout.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace importtest;
using services::MsgAnswer;
using services::MsgButtons;
using services::MsgIcon;

namespace {

// Stands for SQL null in the data rows. The database helpers must give null back as this same
// text, because expected values such as the stored group are compared directly with what a query
// returns.
const QString kNull = QStringLiteral("<null>");

// Keeps null and empty text apart: the marker becomes a value without content, while "" stays a
// text value of length zero. The import rules are tested with both.
adtg::Value valueOf(const QString& text) {
    return text == kNull ? adtg::Value() : adtg::Value(text);
}

// One import against one database: the demo archive, a package folder, the scripted box, and
// the façade set as a caller sets it.
struct Session : ArchiveSession {
    // The box starts out with the answer No, so a test that wants a replace to go ahead has to
    // queue Yes first.
    services::ScriptedMessageBox box{MsgAnswer::No};
    // Declared after the box it refers to: members are destroyed in reverse order, so the scope
    // ends while the box still exists.
    services::MessageBoxScope scope{box};

    explicit Session(const testsupport::TestDatabase& db, const QString& group = kJhGroup)
        : ArchiveSession(db, group) {}
    // The override is set through a static function and would outlast this session. Resetting it
    // here also covers a test that returns early from a failed check.
    ~Session() { services::ProgramFolder::setOverride(QString()); }

    bool import() { return importPackage(); }

    // The procedures named by the error reports, in order.
    static QStringList reports() {
        // Reads the recorded calls of the global error reporter and keeps the values given under
        // ProcName. An empty list is how the tests state that no error was reported; a list of one
        // shows that a failure was reported once and not again by a caller further up.
        QStringList procs;
        for (const auto& call : ModMain::gErrReporter().calls())
            if (call.name == QLatin1String("ProcName")) procs << call.value;
        return procs;
    }
    static QStringList errorNumbers() {
        // Same walk over the recorded calls as in reports(), but for the error numbers, so the two
        // lists can be checked side by side.
        QStringList numbers;
        for (const auto& call : ModMain::gErrReporter().calls())
            if (call.name == QLatin1String("ErrNumber")) numbers << call.value;
        return numbers;
    }
    // The engine's own messages (an error report's box is not one of them).
    QList<services::ScriptedMessageBox::Message> messages() const {
        // The title tells the boxes apart. A box with another title is dropped here, so the
        // message counts in the tests stay right even when an error report shows one of its own.
        QList<services::ScriptedMessageBox::Message> own;
        for (const auto& m : box.messages())
            if (m.title == QStringLiteral("提示信息")) own << m;
        return own;
    }

    // Gives one text per row, with null as kNull, so a whole result can be compared with a
    // QStringList, including the number of rows.
    QStringList rowsOf(const QString& sql) const { return column(*conn, sql); }
};

// A macro because QFAIL returns from the function it stands in; inside a helper it would end just
// the helper and the test would go on without a package. It therefore fits only functions that
// return void. The do/while makes it one statement, and the underscore in why_ keeps it from
// hiding a caller's variable.
#define WRITE_PACKAGE(package, base)                                \
    do {                                                            \
        QString why_;                                               \
        if (!(package).write(base, &why_)) QFAIL(qPrintable(why_)); \
    } while (0)

// Puts a bare index row into the database for a package to clash with, with no settings, formats
// or items behind it. The texts go through sqlLiteral, which names such as O'Neil need, and the
// three-argument arg() fills the places in one pass, so a percent sign in a name is not taken for
// a place.
void insertReport(db::Connection& c, const QString& id, const QString& name, const QString& group) {
    c.execute(QStringLiteral("insert into report_index (report_id, report_name, report_type, "
                             "report_group_id, is_default) values (%1, %2, 1, %3, '0')")
                  .arg(db::sqlLiteral(id), db::sqlLiteral(name), db::sqlLiteral(group)));
}

// Builds the expected refusal. With dataReport true the text sends the user to catalogue
// maintenance, otherwise to archive statistics. The name must be passed trimmed, as the message
// shows it.
QString typeRefusal(const QString& name, bool dataReport) {
    return QStringLiteral("名为“") + name +
           (dataReport ? QStringLiteral("”的报表为数据报表，请在目录维护中进行导入！")
                       : QStringLiteral("”的报表为统计报表，请在档案统计中进行导入！"));
}

// Sets report_type of a row: as text in a text column, or as a number.
void setType(adtg::TableGram& index, size_t row, const QString& type, bool asText) {
    // Text is what allows values such as " 1 " or "1.0", which a number column could not hold as
    // written. The column is converted just when it is not text already.
    if (asText) {
        if (index.columns[size_t(Package::columnOf(index, QStringLiteral("report_type")))].type !=
            adtg::dbtype::WStr)
            Package::retypeAsText(index, QStringLiteral("report_type"));
        Package::set(index, row, QStringLiteral("report_type"), valueOf(type));
    } else {
        // toInt() turns text that is no number into 0 without complaint, so a type like "abc" has
        // to go in as text. Null stays null and does not become 0.
        Package::set(index, row, QStringLiteral("report_type"),
                     type == kNull ? adtg::Value() : adtg::Value(qint64(type.toInt())));
    }
}

}  // namespace

// Qt Test runs the slot ending in _data first and then the slot of the same name once per row. The
// tests share a pattern: open a database, take a package from a report already in it, change the
// package, write it to disk, import it, then check the result, the messages, the error reports and
// the tables.
class TestImport : public QObject {
    Q_OBJECT

private slots:
    void groupFillIn_data();
    void groupFillIn();
    void rename_data();
    void rename();
    void typeRule_data();
    void typeRule();
    void typeMismatch_data();
    void typeMismatch();
    void replace_data();
    void replace();
    void missingFile_data();
    void missingFile();
    void wholePackage_data();
    void wholePackage();
    // Needs no columns of its own: the test has a single case, run once per backend.
    void fewerColumns_data() { testsupport::addBackendRows(); }
    void fewerColumns();
    void packageBase_data();
    void packageBase();
    void failure_data();
    void failure();
};

// "stored" is the group expected in report_index afterwards. "assigned" says whether the import
// marks the group as filled in for a data report, which also brings the two extra settings. The
// values of a row must follow the order of the columns declared here, since they are streamed by
// position and fetched by name.
void TestImport::groupFillIn_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("typeAsText");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("assigned");
    const QString jh = kJhGroup;
    const QString stat = QStringLiteral("statistics");
    for (const QString& b : testsupport::backendNames()) {
        // A package without a group takes over the target group when its type fits that target:
        // type 1 for a category.
        testsupport::newBackendRow(b, "null group, type 1")
            << jh << kNull << "1" << false << jh << true;
        testsupport::newBackendRow(b, "empty group, text 1") << jh << ""
                                                             << "1" << true << jh << true;
        // Blanks count as no group, and the type is read without its surrounding blanks.
        testsupport::newBackendRow(b, "blank group, text ' 1 '") << jh << "   "
                                                                 << " 1 " << true << jh << true;
        // "1.0" fits as well, so the type is compared as a number and not as the text "1".
        testsupport::newBackendRow(b, "null group, text 1.0")
            << jh << kNull << "1.0" << true << jh << true;
        // Type 2 fits the statistics target, so the group is filled in, but assigned stays false
        // and no settings are added.
        testsupport::newBackendRow(b, "null group, type 2")
            << stat << kNull << "2" << false << stat << false;
        // Type 3 fits neither kind of target. The group stays as it came, here empty text and not
        // null.
        testsupport::newBackendRow(b, "empty group, type 3") << jh << ""
                                                             << "3" << false << "" << false;
        // A null type is no error; it simply fits no target, and the group stays null.
        testsupport::newBackendRow(b, "null group, null type")
            << jh << kNull << kNull << false << kNull << false;
        // A group that is present wins over the target, even though the type would fit.
        testsupport::newBackendRow(b, "own group kept") << jh << "archive_photo"
                                                        << "1" << false << "archive_photo" << false;
        // The target goes into the group and into both settings with its blanks, unlike the
        // package's own values, which are trimmed before they are tested.
        testsupport::newBackendRow(b, "target with blanks, used untrimmed")
            << " archive_description_jh " << kNull << "1" << false << " archive_description_jh "
            << true;
        // An empty target is still assigned: the stored group becomes empty text instead of null,
        // and the settings are added with nothing for the table name.
        testsupport::newBackendRow(b, "empty target") << "" << kNull << "1" << false << "" << true;
    }
}

// Follows one package without settings for its data source through the fill-in, and checks the
// three places where it shows: the groupAssigned() flag, the group in report_index and the rows
// added to report_info.
void TestImport::groupFillIn() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, target);
    QFETCH(QString, group);
    QFETCH(QString, type);
    QFETCH(bool, typeAsText);
    QFETCH(QString, stored);
    QFETCH(bool, assigned);
    Session s(db, target);
    // An id that is not in the database, so the import does not stop to ask about a replace.
    const QString id = QStringLiteral("PKG-FILL-1");
    Package p = Package::of(s.conn, kPhotoReport);
    p.setReportId(id);
    // The package must come without SQL_SELECT and TABLES_NAME, because the checks below expect
    // either exactly the two rows the import adds or none.
    p.makeFormatOnly();
    Package::set(p.index(), 0, QStringLiteral("report_name"),
                 adtg::Value(QStringLiteral("填充测试")));
    Package::set(p.index(), 0, QStringLiteral("report_group_id"), valueOf(group));
    setType(p.index(), 0, type, typeAsText);
    WRITE_PACKAGE(p, s.base);

    QVERIFY(s.import());
    QCOMPARE(Session::reports(), QStringList());
    // The flag is read from the global data handle after the import, so it has to be checked
    // before another import runs.
    QCOMPARE(ModMain::gDataHandle().groupAssigned(), assigned);
    QCOMPARE(s.rowsOf(QStringLiteral("select report_group_id from report_index where report_id = "
                                     "'PKG-FILL-1'")),
             QStringList{stored});
    // MariaDB's || is "or"; it joins text with concat().
    const QString joined = db.dialect() == QLatin1String("mariadb")
                               ? QStringLiteral(
                                     "concat(info_type, '=', info_value, '/', "
                                     "info_order, '/', info_remark)")
                               : QStringLiteral(
                                     "info_type || '=' || info_value || '/' || "
                                     "info_order || '/' || info_remark");
    // Each row is folded into one text, type=value/order/remark. Joining with null would give null
    // in these databases, so the comparison also shows that the added rows have an empty remark
    // and not a null one. Ordering by info_type puts SQL_SELECT before TABLES_NAME, matching the
    // list below.
    const QStringList settings = s.rowsOf(
        QStringLiteral("select %1 from report_info where report_id = 'PKG-FILL-1' and info_type "
                       "in ('SQL_SELECT', 'TABLES_NAME') order by info_type")
            .arg(joined));
    const QStringList added = {QStringLiteral("SQL_SELECT=") + target + QStringLiteral(".*/1/"),
                               QStringLiteral("TABLES_NAME=") + target + QStringLiteral("/1/")};
    QCOMPARE(settings, assigned ? added : QStringList());
    // Checks the total too, so that a setting added under another type, or a package row that was
    // lost, does not go unnoticed.
    QCOMPARE(count(*s.conn, QStringLiteral("report_info"), id),
             int(p.info().rows.size()) + (assigned ? 2 : 0));
}

// "packageGroup" is the group in the file and "existingGroup" that of the report already in the
// database, while the import target is the session's default group in every row. "suffixedExists"
// adds a second report that already has the new name.
void TestImport::rename_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("packageGroup");
    QTest::addColumn<QString>("existingGroup");
    QTest::addColumn<bool>("suffixedExists");
    QTest::addColumn<QString>("stored");
    const QString jh = kJhGroup;
    const QString photo = QStringLiteral("archive_photo");
    const QString annual = QStringLiteral("年度目录");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "clash")
            << annual << jh << jh << false << annual + QStringLiteral("_新导入");
        // The clash is looked up with the trimmed name, but the suffix is appended to the name as
        // it came. The two blanks at the end therefore stand between the name and the suffix.
        testsupport::newBackendRow(b, "blanks: tested trimmed, renamed untrimmed")
            << QStringLiteral(" 年度目录  ") << jh << jh << false
            << QStringLiteral(" 年度目录  _新导入");
        // The apostrophe has to survive both the search for the name and the insert.
        testsupport::newBackendRow(b, "quote in the name")
            << QStringLiteral("O'Neil 目录") << jh << jh << false
            << QStringLiteral("O'Neil 目录_新导入");
        // The new name is not tested again. Two reports then have the same name in the group,
        // which the import accepts because the ids differ.
        testsupport::newBackendRow(b, "suffixed name taken too: renamed once")
            << annual << jh << jh << true << annual + QStringLiteral("_新导入");
        // The package belongs to one group and the existing report to the target group. The rename
        // shows that the search looks in the target and not in the package's own group.
        testsupport::newBackendRow(b, "row of another group: the target group is searched")
            << annual << photo << jh << false << annual + QStringLiteral("_新导入");
        // The reverse case: the name is taken in the package's own group but not in the target, so
        // it is kept.
        testsupport::newBackendRow(b, "name only in another group")
            << annual << photo << photo << false << annual;
        testsupport::newBackendRow(b, "no clash")
            << QStringLiteral("全新目录") << jh << jh << false << QStringLiteral("全新目录");
    }
}

void TestImport::rename() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, name);
    QFETCH(QString, packageGroup);
    QFETCH(QString, existingGroup);
    QFETCH(bool, suffixedExists);
    QFETCH(QString, stored);
    Session s(db);
    // The existing report gets the trimmed name, so the row with blanks clashes only if the import
    // trims before it searches.
    const QString trimmed = name.trimmed();
    // The name of the "no clash" row; nothing is inserted for it, so it stays free.
    if (trimmed != QStringLiteral("全新目录"))
        insertReport(*s.conn, QStringLiteral("EXIST-1"), trimmed, existingGroup);
    if (suffixedExists)
        insertReport(*s.conn, QStringLiteral("EXIST-2"), trimmed + QStringLiteral("_新导入"),
                     existingGroup);
    Package p = Package::of(s.conn, kPhotoReport);
    p.setReportId(QStringLiteral("PKG-REN-1"));
    Package::set(p.index(), 0, QStringLiteral("report_name"), adtg::Value(name));
    Package::set(p.index(), 0, QStringLiteral("report_group_id"), adtg::Value(packageGroup));
    WRITE_PACKAGE(p, s.base);

    QVERIFY(s.import());
    QCOMPARE(Session::reports(), QStringList());
    QCOMPARE(s.rowsOf(QStringLiteral("select report_name from report_index where report_id = "
                                     "'PKG-REN-1'")),
             QStringList{stored});
    const auto messages = s.messages();
    // An unchanged name means no clash was expected, and then the user must not be told anything
    // either.
    if (stored == name) {
        QCOMPARE(messages.size(), 0);
        return;
    }
    QCOMPARE(messages.size(), 1);
    // The message quotes the name untrimmed, both before and after the change, so it agrees with
    // what is stored.
    QCOMPARE(messages[0].text, QStringLiteral("报表名为“ ") + name +
                                   QStringLiteral(" ”重名，\r\n导入报表的报表名将改为“ ") + name +
                                   QStringLiteral("_新导入 ”！"));
    QCOMPARE(messages[0].icon, MsgIcon::Information);
    QCOMPARE(messages[0].buttons, MsgButtons::OK);
}

// A target spelled exactly "statistics" refuses data reports, type 1; any other target refuses
// statistical reports, type 2. A null type passes on both sides.
void TestImport::typeRule_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("typeAsText");
    QTest::addColumn<bool>("inDatabase");
    QTest::addColumn<QString>("refusal");  // the message, empty when the import goes ahead
    // The trimmed form of the name the test puts into the package; the two have to be changed
    // together.
    const QString name = QStringLiteral("类型测试目录");
    const QString stat = QStringLiteral("statistics");
    const QString capital = QStringLiteral("Statistics");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "statistics, type 1")
            << stat << "1" << false << false << typeRefusal(name, true);
        testsupport::newBackendRow(b, "statistics, type 2") << stat << "2" << false << false << "";
        // The comparison is case-sensitive: "Statistics" counts as a category, so type 2 is
        // refused here and type 1 is accepted in the next row.
        testsupport::newBackendRow(b, "Statistics, type 2")
            << capital << "2" << false << false << typeRefusal(name, false);
        testsupport::newBackendRow(b, "Statistics, type 1")
            << capital << "1" << false << false << "";
        testsupport::newBackendRow(b, "category, type 2")
            << kJhGroup << "2" << false << false << typeRefusal(name, false);
        // The type as text with blanks is still read as 2 and refused.
        testsupport::newBackendRow(b, "category, text ' 2 '")
            << kJhGroup << " 2 " << true << false << typeRefusal(name, false);
        testsupport::newBackendRow(b, "category, null type")
            << kJhGroup << kNull << false << false << "";
        testsupport::newBackendRow(b, "statistics, null type")
            << stat << kNull << false << false << "";
        // The report exists, so a replace question would be due. That the refusal is the single
        // message expected shows that the type is checked first.
        testsupport::newBackendRow(b, "refused although in the database, no question")
            << stat << "1" << false << true << typeRefusal(name, true);
    }
}

void TestImport::typeRule() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, target);
    QFETCH(QString, type);
    QFETCH(bool, typeAsText);
    QFETCH(bool, inDatabase);
    QFETCH(QString, refusal);
    Session s(db, target);
    // With the id of a report from the demo archive the package would replace it; the other id is
    // new to the database.
    const QString id = inDatabase ? kPhotoReport : QStringLiteral("PKG-TYPE-1");
    Package p = Package::of(s.conn, kPhotoReport);
    p.setReportId(id);
    // The messages name the report trimmed.
    Package::set(p.index(), 0, QStringLiteral("report_name"),
                 adtg::Value(QStringLiteral("  类型测试目录 ")));
    setType(p.index(), 0, type, typeAsText);
    WRITE_PACKAGE(p, s.base);
    // Taken after the package is written and just before the import, so that a difference later
    // can come from the import alone.
    const QStringList before = snapshot(*s.conn);

    const bool imported = s.import();
    QCOMPARE(Session::reports(), QStringList());
    const auto messages = s.messages();
    // An accepted package must go in without a message and leave exactly one index row under its
    // id.
    if (refusal.isEmpty()) {
        QVERIFY(imported);
        QCOMPARE(messages.size(), 0);
        QCOMPARE(count(*s.conn, QStringLiteral("report_index"), id), 1);
        return;
    }
    QVERIFY(!imported);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text, refusal);
    QCOMPARE(messages[0].icon, MsgIcon::Information);
    QCOMPARE(messages[0].buttons, MsgButtons::OK);
    // A refusal must come before the first write, so the tables are compared as a whole and not
    // just for this report.
    QCOMPARE(snapshot(*s.conn), before);
}

// Texts that cannot be read as a number. Empty and blank text belong here, whereas a null type is
// accepted, as the rows of typeRule show.
void TestImport::typeMismatch_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("type");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "abc") << "abc";
        testsupport::newBackendRow(b, "empty") << "";
        testsupport::newBackendRow(b, "blank") << "  ";
    }
}

void TestImport::typeMismatch() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, type);
    Session s(db);
    Package p = Package::of(s.conn, kPhotoReport);
    p.setReportId(QStringLiteral("PKG-MIS-1"));
    // The column must be text before the value is set; the values under test have no form in a
    // number column.
    Package::retypeAsText(p.index(), QStringLiteral("report_type"));
    // Without a group in the package the type decides about the fill-in, so the import has to read
    // it.
    Package::set(p.index(), 0, QStringLiteral("report_group_id"), adtg::Value());
    Package::set(p.index(), 0, QStringLiteral("report_type"), adtg::Value(type));
    WRITE_PACKAGE(p, s.base);
    const QStringList before = snapshot(*s.conn);

    QVERIFY(!s.import());
    // The failure is reported once, under the procedure that reads the type, and the import gives
    // back false instead of throwing at the caller.
    QCOMPARE(Session::reports(), QStringList{QStringLiteral("IsReportExist")});
    QCOMPARE(Session::errorNumbers(), QStringList{QStringLiteral("13")});
    QCOMPARE(snapshot(*s.conn), before);
    // A transaction left open would not show in the snapshot, since this connection sees its own
    // changes, so the depth is checked separately.
    QCOMPARE(s.conn->transactionDepth(), 0);
}

// "yes" is the user's answer to the replace question. The id with an apostrophe runs through the
// same steps, because the id goes into the lookup and the deletes as well as the inserts.
void TestImport::replace_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("yes");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "yes") << kJhReport << true;
        testsupport::newBackendRow(b, "no") << kJhReport << false;
        testsupport::newBackendRow(b, "yes, quote in the id") << "RPT'Q-1" << true;
        testsupport::newBackendRow(b, "no, quote in the id") << "RPT'Q-1" << false;
    }
}

void TestImport::replace() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, id);
    QFETCH(bool, yes);
    Session s(db);
    // The demo archive has no report with such an id, so an existing one is moved to it in all the
    // report tables. This must happen before Package::of reads the report under the new id.
    if (id != kJhReport)
        for (const QString& table : reportTables())
            s.conn->execute(QStringLiteral("update %1 set report_id = %2 where report_id = %3")
                                .arg(table, db::sqlLiteral(id), db::sqlLiteral(kJhReport)));
    // The new definition: one item fewer and another remark.
    Package p = Package::of(s.conn, id);
    // The package must differ from what is stored, or a replace that did nothing would pass. One
    // item fewer shows up in the count, the new remark in the index row.
    p.data().rows.pop_back();
    Package::set(p.index(), 0, QStringLiteral("remark"), adtg::Value(QStringLiteral("替换后")));
    WRITE_PACKAGE(p, s.base);
    s.box.queueAnswer(yes ? MsgAnswer::Yes : MsgAnswer::No);
    // Takes a fresh snapshot at each call and drops the rows of this report. The bars around the
    // id match it as a whole field, so an id that merely contains this one is not dropped with it.
    const auto others = [&s, &id]() {
        QStringList rows = snapshot(*s.conn);
        rows.removeIf([&id](const QString& r) {
            return r.contains(QLatin1Char('|') + id + QLatin1Char('|'));
        });
        return rows;
    };
    const QStringList before = snapshot(*s.conn);
    const QStringList othersBefore = others();
    const int itemsBefore = count(*s.conn, QStringLiteral("report_data"), id);

    // Declining makes the import return false, the same as a failure, but without an error report.
    QCOMPARE(s.import(), yes);
    QCOMPARE(Session::reports(), QStringList());
    const auto messages = s.messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text,
             QStringLiteral("名为“归档文件目录”的报表已经存在，是否更新该报表的定义数据？"));
    QCOMPARE(messages[0].icon, MsgIcon::None);
    QCOMPARE(messages[0].buttons, MsgButtons::YesNo);
    // After No nothing at all may have changed, including the report in question.
    if (!yes) {
        QCOMPARE(snapshot(*s.conn), before);
        return;
    }
    // The deletes must be limited to this id; the rows of the other reports have to be the same as
    // before.
    QCOMPARE(others(), othersBefore);
    QCOMPARE(s.rowsOf(QStringLiteral("select remark from report_index where report_id = %1")
                          .arg(db::sqlLiteral(id))),
             QStringList{QStringLiteral("替换后")});
    // One fewer than before proves that the old items were deleted first. Inserted on top of them,
    // the count would be itemsBefore + itemsBefore - 1.
    QCOMPARE(count(*s.conn, QStringLiteral("report_data"), id), itemsBefore - 1);
    QCOMPARE(count(*s.conn, QStringLiteral("report_info"), id), int(p.info().rows.size()));
    QCOMPARE(count(*s.conn, QStringLiteral("report_format"), id), int(p.format().rows.size()));
}

// "missing" is an index into state::kPackageFiles, 0 to 3, so each of the four files is left out
// in turn, and the row is named after its extension.
void TestImport::missingFile_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<int>("missing");
    for (const QString& b : testsupport::backendNames())
        for (int f = 0; f < 4; ++f)
            testsupport::newBackendRow(b, state::kPackageFiles[size_t(f)].extension.data()) << f;
}

void TestImport::missingFile() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(int, missing);
    Session s(db);
    Package p = Package::of(s.conn, kPhotoReport);
    p.setReportId(QStringLiteral("PKG-MISS-1"));
    WRITE_PACKAGE(p, s.base);
    // The package is written complete and then loses one file, so the other three are known to be
    // good. The removal itself is checked, or a file that stayed would make the case test nothing.
    QVERIFY(QFile::remove(s.base + QString(state::kPackageFiles[size_t(missing)].extension)));
    const QStringList before = snapshot(*s.conn);

    QVERIFY(!s.import());
    const auto messages = s.messages();
    QCOMPARE(messages.size(), 1);
    // The same text for each of the four files; it does not say which one is missing.
    QCOMPARE(messages[0].text, QStringLiteral("报表数据定义文件不存在。"));
    QCOMPARE(messages[0].icon, MsgIcon::Information);
    QCOMPARE(messages[0].buttons, MsgButtons::OK);
    QCOMPARE(Session::reports(), QStringList());
    QCOMPARE(snapshot(*s.conn), before);
}

// The expected messages are templates filled in two steps. The case fills in what it knows here,
// and the file's full name follows in the test, when the temporary folder is known. An empty
// extension marks the case that must be imported.
void TestImport::wholePackage_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("extension");  // of the file the message names; "" imported
    QTest::addColumn<QString>("message");    // %1 the file's full name
    // Passing "%1" as the first argument puts the place for the file name back. For two rows the
    // result still begins with “%1” and ends with 实有2个. This works because arg() with several
    // texts replaces them in one pass and does not look at what it has inserted.
    const QString rowCount =
        QStringLiteral("报表数据定义文件“%1”应只有一个报表，实有%2个，不能导入。");
    const QString emptyId = QStringLiteral("报表数据定义文件“%1”第1行的报表编号为空，不能导入。");
    const QString foreign = QStringLiteral(
        "报表数据定义文件“%1”第%2行属于报表“%3”，不属于报表“PKG-WHOLE-1”，不能导入。");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "index without a row")
            << "no index row"
            << ".RDA" << rowCount.arg(QStringLiteral("%1"), QStringLiteral("0"));
        testsupport::newBackendRow(b, "index of two reports")
            << "two index rows"
            << ".RDA" << rowCount.arg(QStringLiteral("%1"), QStringLiteral("2"));
        testsupport::newBackendRow(b, "empty report id") << "empty id"
                                                         << ".RDA" << emptyId;
        testsupport::newBackendRow(b, "blank report id") << "blank id"
                                                         << ".RDA" << emptyId;
        testsupport::newBackendRow(b, "settings of another report")
            << "foreign info"
            << ".RDB" << foreign.arg(QStringLiteral("%1"), QStringLiteral("1"), kPhotoReport);
        // Keeps %2 open as well: the number of the last row depends on how many items the report
        // has.
        testsupport::newBackendRow(b, "last item of another report")
            << "foreign last item"
            << ".RDD"
            << foreign.arg(QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("OTHER-1"));
        testsupport::newBackendRow(b, "an item without an id") << "empty item id"
                                                               << ".RDD" << emptyId;
        // The one case that uses a report already in the database, so a missed check would go on
        // to delete it.
        testsupport::newBackendRow(b, "index columns swapped, replace answered Yes")
            << "swapped index columns"
            << ".RDA"
            << "报表数据定义文件“%1”第1列为“report_id”，而表report_index第1列为“report_name”"
               "（“report_id”是第2列）：文件来自列顺序不同的数据库，不能导入。";
        testsupport::newBackendRow(b, "format with a column the table lacks")
            << "extra format column"
            << ".RDC"
            << "报表数据定义文件“%1”有%2列，第%3列之后的“extra_note”在表report_format中没有对应的列"
               "（表report_format只有%3列，最后一列为“%4”），不能导入。";
        // Counted as a good package, hence no extension and no message.
        testsupport::newBackendRow(b, "a column renamed at its place") << "renamed format column"
                                                                       << ""
                                                                       << "";
    }
}

// The four files must describe one report of this schema; anything else is refused before the
// first delete, with a message naming the file, and the database stays exactly as it was.
void TestImport::wholePackage() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, damage);
    QFETCH(QString, extension);
    QFETCH(QString, message);
    Session s(db);
    const QString id = QStringLiteral("PKG-WHOLE-1");
    // Just the swapped columns keep the id and name of the existing report; the other cases get an
    // id of their own, which the message templates name as PKG-WHOLE-1.
    const bool replace = damage == QLatin1String("swapped index columns");
    Package p = Package::of(s.conn, kJhReport);
    if (!replace) {
        p.setReportId(id);
        Package::set(p.index(), 0, QStringLiteral("report_name"),
                     adtg::Value(QStringLiteral("整包检查")));
    }
    // Read before the damage is done, since one case adds a column and its message needs the
    // table's own count and last name.
    const int formatColumns = int(p.format().columns.size());
    const QString lastFormatColumn = p.format().columns.back().name;

    if (damage == QLatin1String("no index row")) {
        p.index().rows.clear();
    } else if (damage == QLatin1String("two index rows")) {
        // A copy of the first row with another id, so the file describes two different reports and
        // not one report twice.
        p.index().rows.push_back(p.index().rows[0]);
        Package::set(p.index(), 1, QStringLiteral("report_id"),
                     adtg::Value(QStringLiteral("PKG-WHOLE-2")));
    } else if (damage == QLatin1String("empty id")) {
        Package::set(p.index(), 0, QStringLiteral("report_id"), adtg::Value(QString()));
    } else if (damage == QLatin1String("blank id")) {
        Package::set(p.index(), 0, QStringLiteral("report_id"), adtg::Value(QStringLiteral("  ")));
    } else if (damage == QLatin1String("foreign info")) {
        // The index keeps its id while the settings point elsewhere, so the first row of the
        // settings file is already the one the message names.
        Package::setAll(p.info(), QStringLiteral("report_id"), adtg::Value(kPhotoReport));
    } else if (damage == QLatin1String("foreign last item")) {
        // Damaging the last row shows that the check runs to the end of the file. Rows are counted
        // from 1 in the message and from 0 here: with 12 items the row at 11 is changed and the
        // message says 12.
        Package::set(p.data(), p.data().rows.size() - 1, QStringLiteral("report_id"),
                     adtg::Value(QStringLiteral("OTHER-1")));
        message = message.arg(QStringLiteral("%1"), QString::number(p.data().rows.size()));
    } else if (damage == QLatin1String("empty item id")) {
        Package::set(p.data(), 0, QStringLiteral("report_id"), adtg::Value(QString()));
    } else if (replace) {
        // The file of a schema that has report_id first: same values, other order.
        std::swap(p.index().columns[0], p.index().columns[1]);
        // Swapping the column heads leaves the values where they were, with the name under
        // report_id. These two lines put each value back under its own head.
        Package::set(p.index(), 0, QStringLiteral("report_id"), adtg::Value(kJhReport));
        Package::set(p.index(), 0, QStringLiteral("report_name"), adtg::Value(kJhName));
    } else if (damage == QLatin1String("extra format column")) {
        adtg::Column extra;
        extra.name = QStringLiteral("extra_note");
        extra.type = adtg::dbtype::WStr;
        extra.size = 20;
        extra.precision = 255;
        extra.scale = 255;
        extra.flags = adtg::colflag::Nullable | adtg::colflag::MaybeNull;
        p.format().columns.push_back(extra);
        // Each row needs a value for the new column, or rows and column list would no longer have
        // the same length.
        for (adtg::Row& r : p.format().rows) r.append(adtg::Value(QStringLiteral("多余")));
        // With 10 table columns the message says the file has 11 and that extra_note, after column
        // 10, has no counterpart. %3 occurs twice in the template and is filled in both places.
        message = message.arg(QStringLiteral("%1"), QString::number(formatColumns + 1),
                              QString::number(formatColumns), lastFormatColumn);
    } else if (damage == QLatin1String("renamed format column")) {
        // Columns go by position: a name the table does not know is an older name of the
        // column at that place.
        p.format().columns[2].name = QStringLiteral("paper");
    }
    WRITE_PACKAGE(p, s.base);
    // Queued for every case, so that a question asked by mistake would be answered Yes and the
    // damage would show in the snapshot.
    s.box.queueAnswer(MsgAnswer::Yes);
    const QStringList before = snapshot(*s.conn);

    const bool imported = s.import();
    QCOMPARE(Session::reports(), QStringList());
    QCOMPARE(s.conn->transactionDepth(), 0);
    if (extension.isEmpty()) {
        QVERIFY(imported);
        QCOMPARE(s.messages().size(), 0);
        // The value under the renamed column must arrive in the table. The new report's page is
        // compared with that of the report the package was taken from.
        QCOMPARE(s.rowsOf(QStringLiteral("select paper_name from report_format where report_id = "
                                         "'PKG-WHOLE-1' and page_kind = 1")),
                 s.rowsOf(QStringLiteral("select paper_name from report_format where report_id = "
                                         "%1 and page_kind = 1")
                              .arg(db::sqlLiteral(kJhReport))));
        return;
    }
    QVERIFY(!imported);
    const auto messages = s.messages();
    // A single message also means that the replace question was not asked in the swapped case: the
    // files are checked before the user has to decide.
    QCOMPARE(messages.size(), 1);
    // By now %1 is the last open place in the message, and the path of the file at fault goes
    // there.
    QCOMPARE(messages[0].text, message.arg(s.base + extension));
    QCOMPARE(messages[0].icon, MsgIcon::Information);
    QCOMPARE(messages[0].buttons, MsgButtons::OK);
    QCOMPARE(snapshot(*s.conn), before);
}

// A file with fewer columns than its table: the ones it lacks take the table's default.
void TestImport::fewerColumns() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    Session s(db);
    const QString id = QStringLiteral("PKG-COL-1");
    Package p = Package::of(s.conn, kPhotoReport);
    p.setReportId(id);
    // The table's last column, modified_at, is not in the file.
    p.data().columns.pop_back();
    // The column list, the values of each row and the column count of the base table have to
    // shrink together; otherwise the file would contradict itself instead of just being older.
    for (adtg::Row& r : p.data().rows) r.resize(r.size() - 1);
    for (adtg::BaseTable& t : p.data().tables) t.columnCount = quint16(t.columnCount - 1);
    WRITE_PACKAGE(p, s.base);

    QVERIFY(s.import());
    QCOMPARE(Session::reports(), QStringList());
    // distinct folds the items into one row if they agree, so a single null shows that none of
    // them got a value. Here the table's default is null.
    QCOMPARE(s.rowsOf(QStringLiteral("select distinct modified_at from report_data where "
                                     "report_id = 'PKG-COL-1'")),
             QStringList{kNull});
    QCOMPARE(count(*s.conn, QStringLiteral("report_data"), id), int(p.data().rows.size()));
}

// Whether the caller gives the bare base name or one of the four files, the import must find the
// same package. The extension is cut off in upper, lower or mixed case. With nothing given, a
// fixed name in the program's folder is used.
void TestImport::packageBase_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("given");  // appended to the package's folder; "" for none
    QTest::addColumn<QString>("name");   // the package's base name in that folder
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "base as given") << "/pkg"
                                                       << "pkg";
        testsupport::newBackendRow(b, "with .RDA") << "/pkg.RDA"
                                                   << "pkg";
        testsupport::newBackendRow(b, "with .rdd") << "/pkg.rdd"
                                                   << "pkg";
        testsupport::newBackendRow(b, "with .Rdc") << "/pkg.Rdc"
                                                   << "pkg";
        testsupport::newBackendRow(b, "none: the upgrade package beside the program")
            << ""
            << "归档文件目录2016";
    }
}

void TestImport::packageBase() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, given);
    QFETCH(QString, name);
    Session s(db);
    const QString folder = s.dir.path();
    // Makes the package's temporary folder the program's folder, so that the row without a base
    // finds its package there. The session's destructor takes the override back.
    services::ProgramFolder::setOverride(folder);
    Package p = Package::of(s.conn, kPhotoReport);
    p.setReportId(QStringLiteral("PKG-BASE-1"));
    const QString base = QDir::toNativeSeparators(folder) + QDir::separator() + name;
    WRITE_PACKAGE(p, base);

    // An empty base must stay empty and not become the bare folder, since emptiness is what
    // selects the upgrade package.
    ModMain::gPackageBase = given.isEmpty() ? QString() : folder + given;
    QVERIFY(ModMain::gDataHandle().DataInOperate());
    // The import leaves the base it worked out in the global: "/pkg.RDA" comes back as the folder
    // plus "pkg". Both sides are brought to forward slashes, because the given path and the
    // expected one may use different separators.
    QCOMPARE(QDir::fromNativeSeparators(ModMain::gPackageBase), QDir::fromNativeSeparators(base));
    QCOMPARE(count(*s.conn, QStringLiteral("report_index"), QStringLiteral("PKG-BASE-1")), 1);
}

// "procedure" is the name expected in the error report, and so tells which step failed: the
// deletes belong to IsReportExist, the inserts from the files to UpdateTable and the two added
// settings to AddReportInfoRows.
void TestImport::failure_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("operation");  // insert, delete or rename (a missing table)
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("infoType");  // for report_info inserts: the row that fails
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<bool>("replace");  // else the package brings a report of its own
    const QString del = QStringLiteral("delete");
    const QString ins = QStringLiteral("insert");
    const QString gone = QStringLiteral("rename");
    const QString exist = QStringLiteral("IsReportExist");
    const QString update = QStringLiteral("UpdateTable");
    const QString add = QStringLiteral("AddReportInfoRows");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "delete report_index") << del << "report_index"
                                                             << "" << exist << true;
        testsupport::newBackendRow(b, "delete report_info") << del << "report_info"
                                                            << "" << exist << true;
        testsupport::newBackendRow(b, "delete report_format") << del << "report_format"
                                                              << "" << exist << true;
        testsupport::newBackendRow(b, "delete report_data") << del << "report_data"
                                                            << "" << exist << true;
        testsupport::newBackendRow(b, "insert report_index") << ins << "report_index"
                                                             << "" << update << true;
        // report_info is written in two steps, so the type of the row decides which one fails.
        // PAGE_TITLE comes from the package's file; the two settings in the next rows are added by
        // the import itself.
        testsupport::newBackendRow(b, "insert report_info") << ins << "report_info"
                                                            << "PAGE_TITLE" << update << true;
        testsupport::newBackendRow(b, "insert SQL_SELECT setting") << ins << "report_info"
                                                                   << "SQL_SELECT" << add << true;
        testsupport::newBackendRow(b, "insert TABLES_NAME setting") << ins << "report_info"
                                                                    << "TABLES_NAME" << add << true;
        testsupport::newBackendRow(b, "insert report_format") << ins << "report_format"
                                                              << "" << update << true;
        testsupport::newBackendRow(b, "insert report_data") << ins << "report_data"
                                                            << "" << update << true;
        testsupport::newBackendRow(b, "read a missing report_index") << gone << "report_index"
                                                                     << "" << exist << true;
        // With an id of its own the package causes no deletes, so the missing table is first met
        // by the table import and the error names UpdateTable.
        testsupport::newBackendRow(b, "read a missing report_format") << gone << "report_format"
                                                                      << "" << update << false;
        // The control case: the same package and answer without a fault must succeed, which shows
        // that the failures above come from what the test injects.
        testsupport::newBackendRow(b, "nothing fails") << ""
                                                       << ""
                                                       << ""
                                                       << "" << true;
    }
}

// A replace of a data report from a format-only package, answered Yes: it deletes in all four
// tables, inserts into all four and adds the two settings, so every write can be made to fail.
// A table that is missing fails the replace's delete; with a report of its own the package
// reaches the table import's read of it.
void TestImport::failure() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, operation);
    QFETCH(QString, table);
    QFETCH(QString, infoType);
    QFETCH(QString, procedure);
    QFETCH(bool, replace);
    Session s(db);
    Package p = Package::of(s.conn, kJhReport);
    if (!replace) p.setReportId(QStringLiteral("PKG-FAIL-1"));
    p.makeFormatOnly();
    WRITE_PACKAGE(p, s.base);
    // Needed for the replace to start at all; with No the import would end before its first write.
    s.box.queueAnswer(MsgAnswer::Yes);
    // Taken before triggers are made or a table is renamed, while all the tables can still be read
    // under their own names.
    const QStringList before = snapshot(*s.conn);

    const bool pg = db.dialect() == QLatin1String("postgresql");
    // Limits the trigger to one kind of setting. It uses the new row, which exists for inserts but
    // not for deletes, so the delete cases must leave infoType empty.
    const QString when = infoType.isEmpty()
                             ? QString()
                             : QStringLiteral("new.info_type = %1").arg(db::sqlLiteral(infoType));
    if (operation == QLatin1String("rename")) {
        s.conn->execute(QStringLiteral("alter table %1 rename to %1_gone").arg(table));
    } else if (!operation.isEmpty() && pg) {
        // PostgreSQL triggers cannot hold their body themselves, so the function that raises the
        // error has to be created first.
        s.conn->execute(
            QStringLiteral("create function rp_fail() returns trigger language plpgsql as "
                           "$$ begin raise exception 'injected failure'; end $$"));
        s.conn->execute(
            QStringLiteral("create trigger rp_fail before %1 on %2 for each row %3 "
                           "execute function rp_fail()")
                .arg(operation, table,
                     when.isEmpty() ? QString() : QStringLiteral("when (%1)").arg(when)));
    } else if (!operation.isEmpty() && db.dialect() == QLatin1String("mariadb")) {
        const QString refuse =
            QStringLiteral("signal sqlstate '45000' set message_text = 'injected failure'");
        // MariaDB has no "when" clause for triggers, so the condition moves into the body as an if
        // around the signal.
        s.conn->execute(QStringLiteral("create trigger rp_fail before %1 on %2 for each row %3")
                            .arg(operation, table,
                                 when.isEmpty()
                                     ? refuse
                                     : QStringLiteral("if %1 then %2; end if").arg(when, refuse)));
    } else if (!operation.isEmpty()) {
        // The remaining backend takes SQLite syntax. raise(abort) undoes the failing statement but
        // leaves the transaction and its earlier writes in place, so it is up to the import to
        // roll those back.
        s.conn->execute(QStringLiteral("create trigger rp_fail before %1 on %2 %3 begin "
                                       "select raise(abort, 'injected failure'); end")
                            .arg(operation, table,
                                 when.isEmpty() ? QString() : QStringLiteral("when ") + when));
    }

    const bool imported = s.import();
    // Has to come before the snapshot is taken again, which reads the table under its old name.
    if (operation == QLatin1String("rename"))
        s.conn->execute(QStringLiteral("alter table %1_gone rename to %1").arg(table));
    // Holds for success as well as failure: the import must have closed each transaction it
    // opened.
    QCOMPARE(s.conn->transactionDepth(), 0);
    if (procedure.isEmpty()) {
        QVERIFY(imported);
        QCOMPARE(Session::reports(), QStringList());
        QVERIFY(snapshot(*s.conn) != before);
        // The single row shows that the added setting is there once and names the target group.
        QCOMPARE(s.rowsOf(QStringLiteral("select info_value from report_info where report_id = "
                                         "%1 and info_type = 'TABLES_NAME'")
                              .arg(db::sqlLiteral(kJhReport))),
                 QStringList{kJhGroup});
        return;
    }
    QVERIFY(!imported);
    QCOMPARE(Session::reports(), QStringList{procedure});
    // The heart of the test: whatever had been deleted or inserted before the fault must be back
    // as it was, in all the tables.
    QCOMPARE(snapshot(*s.conn), before);
}

// Runs without a GUI application, which is enough because the message boxes are scripted. The moc
// include after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
