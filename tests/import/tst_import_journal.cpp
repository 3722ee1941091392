// What an import keeps to be undone, on every back end: the backup of what a replace deletes,
// one journal line per attempt, and that an import which cannot keep them is not made.
#include "importsession.h"

#include "engine/undo.h"

#include "engine/journal.h"
#include "services/scripted.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace importtest;
using services::MsgAnswer;

namespace {

// The demo archive and a package of the jh report with a new remark, or of a new report.
struct Session : ArchiveSession {
    services::ScriptedMessageBox box{MsgAnswer::Yes};
    services::MessageBoxScope scope{box};

    Session(const testsupport::TestDatabase& db, bool existing) : ArchiveSession(db) {
        Package p = Package::of(conn, kJhReport);
        if (existing) {
            Package::set(p.index(), 0, QStringLiteral("remark"), adtg::Value(QStringLiteral("新")));
        } else {
            p.setReportId(QStringLiteral("JOURNAL-NEW"));
            Package::set(p.index(), 0, QStringLiteral("report_name"),
                         adtg::Value(QStringLiteral("日志新报表")));
        }
        ok = p.write(base, &why);
    }

    bool import() { return importPackage(); }
    QString folder() const { return engine::databaseFolder(*conn); }
    std::vector<engine::JournalEntry> entries() const {
        return engine::Journal(folder()).read().entries;
    }

    bool ok = false;
    QString why;
};

}  // namespace

class TestImportJournal : public QObject {
    Q_OBJECT

private slots:
    void attempts_data();
    void attempts();
    void cannotKeep_data();
    void cannotKeep();
    void leftoverRowsAreKept_data() { testsupport::addBackendRows(); }
    void leftoverRowsAreKept();
    void noPassword();
    void databaseFolder();
    void checksumOfManyRows();
    void checksumKeepsItsForm();
    void changedAfterTheCheck_data();
    void changedAfterTheCheck();
    void checksumReadsAsTheDriver_data() { testsupport::addBackendRows(); }
    void checksumReadsAsTheDriver();
};

void TestImportJournal::attempts_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("damaged");  // the settings file cut short
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("backup");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "create") << false << true << false << "create" << false;
        testsupport::newBackendRow(b, "replace") << true << true << false << "replace" << true;
        testsupport::newBackendRow(b, "refuse") << true << false << false << "refuse" << false;
        testsupport::newBackendRow(b, "fail") << false << true << true << "fail" << false;
    }
}

void TestImportJournal::attempts() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(bool, existing);
    QFETCH(bool, yes);
    QFETCH(bool, damaged);
    QFETCH(QString, action);
    QFETCH(bool, backup);
    Session s(db, existing);
    QVERIFY2(s.ok, qPrintable(s.why));
    s.box.setDefaultAnswer(yes ? MsgAnswer::Yes : MsgAnswer::No);
    if (damaged) {
        QFile f(s.base + QStringLiteral(".RDB"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(f.size() / 2));
    }
    const QString id = existing ? kJhReport : QStringLiteral("JOURNAL-NEW");
    const QStringList before = snapshot(*s.conn);
    const engine::RowsChecksum sumsBefore = engine::rowsChecksum(*s.conn, id);

    const bool done = s.import();
    QCOMPARE(done, action == QLatin1String("create") || action == QLatin1String("replace"));
    const std::vector<engine::JournalEntry> entries = s.entries();
    QCOMPARE(entries.size(), size_t(1));
    const engine::JournalEntry& e = entries.front();
    QCOMPARE(e.action, action);
    QCOMPARE(e.id, ModMain::gDataHandle().journalEntry());
    QCOMPARE(e.reportId, id);
    QCOMPARE(e.package, s.base);
    QCOMPARE(e.group, kJhGroup);
    QCOMPARE(e.databaseId, engine::databaseIdentity(*s.conn));
    for (const QString& sum : e.packageSha256) QCOMPARE(sum.size(), 64);
    QCOMPARE(e.nameBefore, existing ? kJhName : QString());
    QCOMPARE(e.nameAfter, action == QLatin1String("fail") ? QString()
                          : existing                      ? kJhName
                                                          : QStringLiteral("日志新报表"));
    // The checksum is that of the rows as the attempt left them.
    QCOMPARE(e.checksum, engine::rowsChecksum(*s.conn, id));
    if (!done) {
        QCOMPARE(e.checksum, sumsBefore);
        QCOMPARE(snapshot(*s.conn), before);
        QVERIFY(!e.message.isEmpty());
    }
    if (action == QLatin1String("refuse")) QCOMPARE(e.message, QStringLiteral("answered No"));

    QCOMPARE(!e.backup.isEmpty(), backup);
    if (backup) {
        // The backup holds the definition as it was stored, row for row.
        const QString backupBase = engine::backupBase(s.folder(), e.backup);
        std::vector<engine::TableRows> kept;
        for (size_t k = 0; k < 4; ++k) {
            db::Recordset rs;
            rs.openFile(backupBase + QString(state::kPackageFiles[k].extension));
            QCOMPARE(rs.recordCount(), qint64(count(*s.conn, reportTables()[qsizetype(k)], id)));
        }
        db::Recordset index;
        index.openFile(backupBase + QStringLiteral(".RDA"));
        QCOMPARE(*index.field(QStringLiteral("remark")).value().get<QString>(),
                 QStringLiteral("按件整理的归档文件目录，A4 横向"));
    }
}

void TestImportJournal::cannotKeep_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<bool>("existing");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "a replace without its backup") << true;
        testsupport::newBackendRow(b, "a create without its journal line") << false;
    }
}

// A file where the database's folder should be: neither backup nor journal can be written,
// and the import is not made.
void TestImportJournal::cannotKeep() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(bool, existing);
    Session s(db, existing);
    QVERIFY2(s.ok, qPrintable(s.why));
    QFile blocker(s.folder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QStringList before = snapshot(*s.conn);

    QVERIFY(!s.import());
    QCOMPARE(Session::reportsMade(), qsizetype(1));
    QCOMPARE(snapshot(*s.conn), before);
    QCOMPARE(s.conn->transactionDepth(), 0);
    const QString report = ModMain::gErrReporter().calls().at(2).value;
    QVERIFY2(report.contains(existing ? QStringLiteral("cannot write the backup")
                                      : QStringLiteral("cannot write the journal")),
             qPrintable(report));
}

// Rows of a report without its index row: the import of that report is a create, and its
// undo takes away what the import added and no more.
void TestImportJournal::leftoverRowsAreKept() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    Session s(db, false);
    QVERIFY2(s.ok, qPrintable(s.why));
    s.conn->execute(
        QStringLiteral("insert into report_info (report_id, info_type, info_order, "
                       "info_value) values ('JOURNAL-NEW', 'LEFT_OVER', 9, 'x')"));
    const QStringList before = snapshot(*s.conn);

    QVERIFY(s.import());
    const engine::JournalEntry e = s.entries().back();
    QCOMPARE(e.action, QStringLiteral("create"));
    QVERIFY(!e.backup.isEmpty());
    db::Recordset kept;
    kept.openFile(engine::backupBase(s.folder(), e.backup) + QStringLiteral(".RDB"));
    QCOMPARE(kept.recordCount(), qint64(1));

    const engine::UndoResult undone =
        engine::undoEntry(s.conn, engine::Journal(s.folder()), e.id, false);
    QVERIFY2(undone.entry, qPrintable(undone.plan.refusal));
    QCOMPARE(snapshot(*s.conn), before);
}

void TestImportJournal::noPassword() {
    // The test server takes any password; the journal keeps none of it.
    const QString server = testsupport::configuredConnectionString(QStringLiteral("postgresql"));
    if (server.isEmpty()) {
        if (testsupport::allBackendsRequired()) QFAIL("REPORTPACK_TEST_PG is not set");
        QSKIP("REPORTPACK_TEST_PG is not set");
    }
    testsupport::TestDatabase db(QStringLiteral("postgresql"), testsupport::Content::Empty);
    QVERIFY2(db.isReady(), qPrintable(db.problem()));
    QUrl url(db.connectionString());
    url.setPassword(QStringLiteral("s3cr3t-word"));
    QTemporaryDir backups;
    engine::setBackupRoot(backups.path());
    {
        const db::ConnectionPtr conn = db::Connection::open(url.toString());
        loadArchive(*conn, db.dialect());
        Package p = Package::of(conn, kJhReport);
        QTemporaryDir dir;
        QVERIFY(p.write(dir.filePath(QStringLiteral("pkg"))));
        services::ScriptedMessageBox box{MsgAnswer::Yes};
        services::MessageBoxScope scope{box};
        CReportDataOut facade;
        facade.Connection(conn);
        facade.ReportGroupid(kJhGroup);
        ModMain::gPackageBase = dir.filePath(QStringLiteral("pkg"));
        QVERIFY(ModMain::gDataHandle().DataInOperate());
        ModMain::gDbConn.reset();
    }
    engine::setBackupRoot(QString());
    QStringList files;
    for (const QFileInfo& f :
         QDir(backups.path()).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QFileInfo& g : QDir(f.filePath()).entryInfoList(QDir::Files)) {
            files << g.fileName();
            QFile file(g.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("s3cr3t-word"), qPrintable(g.filePath()));
        }
    QVERIFY2(files.contains(QStringLiteral("journal.jsonl")), qPrintable(files.join(' ')));
    QVERIFY(!QDir(backups.path()).entryList().join(' ').contains(QStringLiteral("s3cr3t")));
}

// One database, one folder, however it is named; another database, another folder.
void TestImportJournal::databaseFolder() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.db"));
    const auto folderOf = [](const QString& conn) {
        return engine::databaseFolderName(engine::databaseIdentity(
            *db::Connection::open(conn, db::Connection::OpenMode::Create)));
    };
    const QString absolute = folderOf(QStringLiteral("sqlite:") + file);
    QVERIFY(QDir::setCurrent(dir.path()));
    QCOMPARE(folderOf(QStringLiteral("sqlite:a.db")), absolute);
    QCOMPARE(folderOf(QStringLiteral("sqlite:./sub/../a.db")), absolute);
    QVERIFY(QDir().mkdir(QStringLiteral("sub")));
    QVERIFY(folderOf(QStringLiteral("sqlite:sub/a.db")) != absolute);
    // Readable, and safe as one file name.
    QVERIFY2(absolute.contains(QStringLiteral("a.db-")), qPrintable(absolute));
    QVERIFY(!absolute.contains(QLatin1Char('/')));

    const QString server = testsupport::configuredConnectionString(QStringLiteral("postgresql"));
    if (server.isEmpty()) return;
    QUrl local(server);
    local.setHost(QStringLiteral("localhost"));
    QUrl loopback(server);
    loopback.setHost(QStringLiteral("127.0.0.1"));
    QCOMPARE(folderOf(local.toString()), folderOf(loopback.toString()));
    QUrl other(loopback);
    other.setPath(QStringLiteral("/postgres"));
    QVERIFY(folderOf(other.toString()) != folderOf(loopback.toString()));
}

// A table of more rows than the checksum keeps digests of in memory is summed up through runs
// on disk, and comes out as the rows read whole sum up.
void TestImportJournal::checksumOfManyRows() {
    testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::SchemaAndDemo);
    const db::ConnectionPtr conn = db.connect();
    conn->execute(
        QStringLiteral(
            "insert into report_data (report_id, item_id, data_description1, data_description2, "
            "pos_left, font_size) with recursive n(i) as (select 1000 union all select i + 1 from "
            "n "
            "where i < 271000) select '%1', i, '项目 \"' || i || '\"', case when i % 5 = 0 then "
            "null "
            "else 'x' end, i / 7.0, i % 13 + 0.5 from n")
            .arg(kJhReport));
    const engine::RowsChecksum streamed = engine::rowsChecksum(*conn, kJhReport);
    // The rows read whole through QSqlQuery, in the order they come.
    std::vector<engine::TableRows> whole;
    for (const char* table : {"report_index", "report_info", "report_format", "report_data"}) {
        engine::TableRows t;
        QSqlQuery q(conn->database());
        QVERIFY(q.exec(QStringLiteral("select * from %1 where report_id = '%2'")
                           .arg(QLatin1String(table), kJhReport)));
        for (int i = 0; i < q.record().count(); ++i) t.columns << q.record().fieldName(i);
        while (q.next()) {
            engine::CellRow row;
            for (int i = 0; i < q.record().count(); ++i)
                row.push_back(q.isNull(i) ? engine::Cell() : engine::Cell(q.value(i).toString()));
            t.rows.push_back(std::move(row));
        }
        whole.push_back(std::move(t));
    }
    QCOMPARE(whole[3].rows.size(), size_t(270001 + 10));
    QCOMPARE(streamed, engine::rowsChecksum(whole));
    conn->execute(QStringLiteral("update report_data set data_description2 = 'y' where "
                                 "report_id = '%1' and item_id = 250000")
                      .arg(kJhReport));
    const engine::RowsChecksum changed = engine::rowsChecksum(*conn, kJhReport);
    QVERIFY(changed[3] != streamed[3]);
    QCOMPARE(changed[0], streamed[0]);
}

// A checksum is the SHA-256 of the columns and of the rows' digests in order, each row's digest
// that of its cells' lengths and texts (null apart): journals written before hold checksums of
// that form, which an undo compares with the rows it finds. Here it is made with Qt's own hash.
void TestImportJournal::checksumKeepsItsForm() {
    const auto sha = [](const QByteArray& bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    };
    engine::TableRows t;
    t.columns = {QStringLiteral("report_id"), QStringLiteral("item_id"), QStringLiteral("note")};
    t.rows.push_back({engine::Cell(QStringLiteral("R1")), engine::Cell(QStringLiteral("10")),
                      engine::Cell(QStringLiteral("归档 \"目录\""))});
    t.rows.push_back(
        {engine::Cell(QStringLiteral("R1")), engine::Cell(QStringLiteral("2")), engine::Cell()});
    t.rows.push_back({engine::Cell(QStringLiteral("R1")), engine::Cell(QStringLiteral("")),
                      engine::Cell(QString(300, QLatin1Char('x')))});
    std::vector<QByteArray> digests;
    for (const engine::CellRow& row : t.rows) {
        QByteArray text;
        for (const engine::Cell& c : row)
            text += c ? QByteArray::number(c->toUtf8().size()) + ':' + c->toUtf8()
                      : QByteArrayLiteral("N;");
        digests.push_back(sha(text));
    }
    std::sort(digests.begin(), digests.end());
    QByteArray sum = "report_id,item_id,note\n";
    for (const QByteArray& d : digests) sum += d;
    const QString expected = QString::fromLatin1(sha(sum).toHex());
    const std::vector<engine::TableRows> tables(4, t);
    const engine::RowsChecksum sums = engine::rowsChecksum(tables);
    for (const QString& s : sums) QCOMPARE(s, expected);
    // The same rows read back from a database sum up the same.
    testsupport::TestDatabase db(QStringLiteral("sqlite"));
    const db::ConnectionPtr conn = db.connect();
    for (const char* table : {"report_index", "report_info", "report_format", "report_data"}) {
        conn->execute(QStringLiteral("create table %1 (report_id text, item_id text, note text)")
                          .arg(QLatin1String(table)));
        conn->execute(QStringLiteral("insert into %1 values ('R1', '10', '归档 \"目录\"'), "
                                     "('R1', '2', null), ('R1', '', '%2')")
                          .arg(QLatin1String(table), QString(300, QLatin1Char('x'))));
    }
    QCOMPARE(engine::rowsChecksum(*conn, QStringLiteral("R1")), sums);
}

// The checksum reads the rows around QSqlQuery where it can, and sums up what QSqlQuery reads:
// every report of the demo archive, with a row of edge values added.
void TestImportJournal::checksumReadsAsTheDriver() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
    const db::ConnectionPtr conn = db.connect();
    conn->execute(
        QStringLiteral(
            "insert into report_data (report_id, item_id, data_description1, pos_left, font_size, "
            "border_width, modified_at) values ('%1', 99001, 'tab\there \\ back', -0.01, 0.1, "
            "1e-300, '2016-02-29 23:59:58.123456')")
            .arg(kJhReport));
    QSqlQuery ids(conn->database());
    QVERIFY(ids.exec(QStringLiteral("select report_id from report_index")));
    QStringList reports;
    while (ids.next()) reports << ids.value(0).toString();
    ids.finish();
    QVERIFY(reports.size() > 1);
    for (const QString& id : reports)
        QCOMPARE(engine::rowsChecksum(*conn, id),
                 engine::rowsChecksum(engine::reportRows(*conn, id)));
}

namespace {

// Changes the package's .RDD once the import has checked the package and locked the report.
struct ChangeAfterCheck : CDataHandle::ImportObserver {
    QString file;
    bool inPlace = false;
    QByteArray other;  // what the file becomes
    void reportLocked(const QString&, const QString&, const QString&) override {
        if (inPlace) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.write(other) == other.size());
        } else {
            const QString next = file + QStringLiteral(".next");
            QFile f(next);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write(other) == other.size());
            f.close();
            QVERIFY(QFile::remove(file) && QFile::rename(next, file));
        }
    }
};

}  // namespace

void TestImportJournal::changedAfterTheCheck_data() {
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("another file under its name") << false;
    QTest::newRow("the same file written over") << true;
}

// The rows imported are those the check read: a file put in the package's place after the check
// is not read, and one written over in place fails the import, which leaves the database as it
// was and names the file.
void TestImportJournal::changedAfterTheCheck() {
    QFETCH(bool, inPlace);
    testsupport::TestDatabase db(QStringLiteral("sqlite"));
    Session s(db, false);
    QVERIFY2(s.ok, qPrintable(s.why));
    // What the file becomes: the .RDD of another report's package.
    QTemporaryDir other;
    Package p = Package::of(s.conn, kJhReport);
    p.setReportId(QStringLiteral("SOMEONE-ELSE"));
    QString why;
    QVERIFY2(p.write(other.filePath(QStringLiteral("o")), &why), qPrintable(why));
    QFile foreign(other.filePath(QStringLiteral("o.RDD")));
    QVERIFY(foreign.open(QIODevice::ReadOnly));
    ChangeAfterCheck change;
    change.file = s.base + QStringLiteral(".RDD");
    change.inPlace = inPlace;
    change.other = foreign.readAll();
    QFile mine(change.file);
    QVERIFY(mine.open(QIODevice::ReadOnly));
    const QByteArray checked = mine.readAll();
    mine.close();
    QVERIFY(change.other != checked);
    if (inPlace) change.other += QByteArray(16, '\0');  // the size changes, whatever the time

    const QStringList before = snapshot(*s.conn);
    ModMain::gDataHandle().setImportObserver(&change);
    const bool done = s.import();
    ModMain::gDataHandle().setImportObserver(nullptr);
    if (!inPlace) {
        QVERIFY(done);
        QSqlQuery q(s.conn->database());
        QVERIFY(
            q.exec(QStringLiteral("select count(*) from report_data where report_id = "
                                  "'SOMEONE-ELSE'")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        return;
    }
    QVERIFY(!done);
    QCOMPARE(snapshot(*s.conn), before);
    QCOMPARE(ArchiveSession::reportsMade(), 1);
    bool named = false;
    for (const services::ErrorReporter::Call& c : ModMain::gErrReporter().calls())
        named = named || (c.name == QLatin1String("ErrDescription") &&
                          c.value.contains(QLatin1String("pkg.RDD was changed after the package "
                                                         "was checked")));
    QVERIFY(named);
}

QTEST_GUILESS_MAIN(TestImportJournal)
#include "tst_import_journal.moc"
