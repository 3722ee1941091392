// The undo of imports on every back end: the four report tables exactly as they were before the
// import (every row and value as the database prints them), the undo of an undo, the refusals
// that keep a report from losing rows nobody can get back, and the history and undo verbs as
// their users run them.
#include "import/importsession.h"

#include "engine/cdatahandle.h"
#include "engine/journal.h"
#include "engine/reportrows.h"
#include "engine/undo.h"
#include "services/errorreporter.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/reportdataout.h"
#include "support/programrun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace importtest;
using services::MsgAnswer;

namespace {

const QString kNewReport = QStringLiteral("UNDO-NEW-1");
// A demo report with a timestamp's fraction of a second, nulls and empty text in its rows.
const QString kBoxReport = QStringLiteral("A03E5C71D2B84F6A9E1C0B7D3F5A2468");

// The demo archive, a package folder and a backup root of its own, questions answered Yes.
struct Session : ArchiveSession {
    services::ScriptedMessageBox box{MsgAnswer::Yes};
    services::MessageBoxScope scope{box};

    explicit Session(const testsupport::TestDatabase& db) : ArchiveSession(db) {}

    engine::Journal journal() const { return engine::Journal(engine::databaseFolder(*conn)); }
    std::vector<engine::JournalEntry> entries() const { return journal().read().entries; }

    // Imports the package at `base`; the journal line the import wrote.
    std::optional<engine::JournalEntry> import() {
        const size_t before = entries().size();
        importPackage();
        const std::vector<engine::JournalEntry> after = entries();
        if (after.size() != before + 1) return std::nullopt;
        return after.back();
    }

    engine::UndoResult undo(const QString& entryId, bool force = false) {
        return engine::undoEntry(conn, journal(), entryId, force);
    }

    // The four files of a backup named in the journal.
    QString backupFile(const QString& backup, int step) const {
        return QDir(journal().folder())
            .filePath(backup + QString(state::kPackageFiles[size_t(step)].extension));
    }
};

// Packages an import is undone from: a replace of the jh report (or the box report) with a
// changed value, a removed and an added item; a new report; a new report that the import gives a
// group and its two data-source settings; a new report named like one of its group, imported
// renamed.
enum class Kind { Replace, ReplaceBox, Create, CreateFilled, CreateRenamed };

Package packageOf(const db::ConnectionPtr& conn, Kind kind) {
    if (kind == Kind::Replace || kind == Kind::ReplaceBox) {
        Package p = Package::of(conn, kind == Kind::Replace ? kJhReport : kBoxReport);
        Package::set(p.index(), 0, QStringLiteral("remark"), adtg::Value(QStringLiteral("替换后")));
        Package::set(p.data(), 0, QStringLiteral("font_size"), adtg::Value(qint64(24)));
        adtg::Row added = p.data().rows.front();
        p.data().rows.pop_back();
        p.data().rows.push_back(added);
        Package::set(p.data(), p.data().rows.size() - 1, QStringLiteral("item_id"),
                     adtg::Value(qint64(99)));
        return p;
    }
    Package p = Package::of(conn, kPhotoReport);
    p.setReportId(kNewReport);
    Package::set(p.index(), 0, QStringLiteral("report_name"),
                 adtg::Value(kind == Kind::CreateRenamed ? kJhName : QStringLiteral("撤销新报表")));
    if (kind == Kind::CreateFilled) p.makeFormatOnly();
    if (kind == Kind::CreateRenamed)
        Package::set(p.index(), 0, QStringLiteral("report_group_id"), adtg::Value(kJhGroup));
    return p;
}

#define WRITE_PACKAGE(package, base)                                \
    do {                                                            \
        QString why_;                                               \
        if (!(package).write(base, &why_)) QFAIL(qPrintable(why_)); \
    } while (0)

// The import of a package of `kind`, its journal line in `entry`.
#define IMPORT(s, kind, entry)                                      \
    WRITE_PACKAGE(packageOf((s).conn, kind), (s).base);             \
    const std::optional<engine::JournalEntry> entry = (s).import(); \
    QVERIFY2(entry, "the import wrote no journal line");            \
    QCOMPARE(Session::reportsMade(), qsizetype(0))

std::array<qint64, 4> rowsOf(db::Connection& c, const QString& reportId) {
    std::array<qint64, 4> rows{};
    for (int t = 0; t < 4; ++t) rows[size_t(t)] = count(c, reportTables()[t], reportId);
    return rows;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestUndo : public QObject {
    Q_OBJECT

private slots:
    void undoAndRedo_data();
    void undoAndRedo();
    void changedSince_data();
    void changedSince();
    void refused_data();
    void refused();
    void commandLine_data() { testsupport::addBackendRows(); }
    void commandLine();
};

void TestUndo::undoAndRedo_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("reportId");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "replace") << int(Kind::Replace) << "replace" << kJhReport;
        testsupport::newBackendRow(b, "replace, a fraction of a second and nulls")
            << int(Kind::ReplaceBox) << "replace" << kBoxReport;
        testsupport::newBackendRow(b, "create") << int(Kind::Create) << "create" << kNewReport;
        testsupport::newBackendRow(b, "create, group and settings filled in")
            << int(Kind::CreateFilled) << "create" << kNewReport;
        testsupport::newBackendRow(b, "create, renamed")
            << int(Kind::CreateRenamed) << "create" << kNewReport;
    }
}

void TestUndo::undoAndRedo() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(int, kind);
    QFETCH(QString, action);
    QFETCH(QString, reportId);
    Session s(db);
    const QStringList before = snapshot(*s.conn);
    const std::array<qint64, 4> rowsBefore = rowsOf(*s.conn, reportId);
    IMPORT(s, Kind(kind), entry);
    QCOMPARE(entry->action, action);
    QCOMPARE(bool(entry->renamedTo), Kind(kind) == Kind::CreateRenamed);
    QCOMPARE(bool(entry->groupFilled), Kind(kind) == Kind::CreateFilled);
    const QStringList imported = snapshot(*s.conn);
    QVERIFY(imported != before);

    // The plan tells what the undo will do and changes nothing.
    const engine::UndoPlan plan = engine::planUndo(s.conn, s.journal(), entry->id, false);
    QVERIFY2(!plan.refused(), qPrintable(plan.refusal));
    QCOMPARE(plan.removeRows, rowsOf(*s.conn, reportId));
    QCOMPARE(plan.restoreRows, rowsBefore);
    QCOMPARE(plan.backupBase.isEmpty(), action == QLatin1String("create"));
    QCOMPARE(snapshot(*s.conn), imported);
    QCOMPARE(s.entries().size(), size_t(1));

    const engine::UndoResult undone = s.undo(entry->id);
    QVERIFY2(undone.entry, qPrintable(undone.plan.refusal));
    QCOMPARE(snapshot(*s.conn), before);
    const std::vector<engine::JournalEntry> journal = s.entries();
    QCOMPARE(journal.size(), size_t(2));
    const engine::JournalEntry& u = journal.back();
    QCOMPARE(u.id, undone.entry->id);
    QCOMPARE(u.action, QStringLiteral("undo"));
    QCOMPARE(u.undoOf, entry->id);
    QCOMPARE(u.reportId, reportId);
    QCOMPARE(u.databaseId, entry->databaseId);
    QCOMPARE(u.nameBefore, entry->nameAfter);
    QCOMPARE(u.nameAfter, entry->nameBefore);
    QCOMPARE(u.checksum, engine::rowsChecksum(*s.conn, reportId));
    QVERIFY(!u.backup.isEmpty());

    // The undo of the undo brings the import's result back, from the backup the undo kept.
    const engine::UndoResult redone = s.undo(u.id);
    QVERIFY2(redone.entry, qPrintable(redone.plan.refusal));
    QCOMPARE(redone.plan.backupBase.isEmpty(), false);
    QCOMPARE(snapshot(*s.conn), imported);
    QCOMPARE(s.entries().back().undoOf, u.id);
    QCOMPARE(Session::reportsMade(), qsizetype(0));
}

void TestUndo::changedSince_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("change");  // %1 the report id as a literal
    QTest::addColumn<QStringList>("tables");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "a cell of an item")
            << "update report_data set font_size = 99 where report_id = %1 and item_id = 2"
            << QStringList{"report_data"};
        testsupport::newBackendRow(b, "a setting removed")
            << "delete from report_info where report_id = %1 and info_type = 'PAGE_TITLE'"
            << QStringList{"report_info"};
        testsupport::newBackendRow(b, "the name")
            << "update report_index set report_name = '改过的名' where report_id = %1"
            << QStringList{"report_index"};
    }
}

void TestUndo::changedSince() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, change);
    QFETCH(QStringList, tables);
    Session s(db);
    const QStringList before = snapshot(*s.conn);
    IMPORT(s, Kind::Replace, entry);
    s.conn->execute(change.arg(db::sqlLiteral(kJhReport)));
    const QStringList changed = snapshot(*s.conn);

    const engine::UndoResult refused = s.undo(entry->id);
    QVERIFY(!refused.entry);
    QCOMPARE(refused.plan.changedTables, tables);
    for (const QString& table : tables)
        QVERIFY2(refused.plan.refusal.contains(table), qPrintable(refused.plan.refusal));
    QCOMPARE(snapshot(*s.conn), changed);
    QCOMPARE(s.entries().size(), size_t(1));

    // Forced, the change goes with the import, and the undo's backup keeps it.
    const engine::UndoResult forced = s.undo(entry->id, true);
    QVERIFY2(forced.entry, qPrintable(forced.plan.refusal));
    QVERIFY(forced.plan.forced);
    QCOMPARE(snapshot(*s.conn), before);
    const engine::UndoResult back = s.undo(forced.entry->id);
    QVERIFY2(back.entry, qPrintable(back.plan.refusal));
    QCOMPARE(snapshot(*s.conn), changed);
}

void TestUndo::refused_data() {
    testsupport::addBackendColumn();
    // missing: a file of the backup removed; damaged: one cut short; outside: the journal's
    // backup edited to lead out of the folder, to a backup that lies there; no: the import was
    // answered No; unknown: an id the journal does not have; other: the journal copied into
    // the folder of another database
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");  // part of the refusal
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "a backup file missing") << "missing"
                                                               << ".RDC is missing";
        testsupport::newBackendRow(b, "a backup file cut short") << "damaged"
                                                                 << ".RDD does not decode";
        testsupport::newBackendRow(b, "a backup outside the folder")
            << "outside"
            << "not a backup of this folder";
        testsupport::newBackendRow(b, "an import answered No")
            << "no"
            << "changed nothing: the import was refused (answered No)";
        testsupport::newBackendRow(b, "no such entry") << "unknown"
                                                       << "no entry ffffffff";
        testsupport::newBackendRow(b, "an entry of another database") << "other"
                                                                      << "is of another database";
    }
}

void TestUndo::refused() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, how);
    QFETCH(QString, reason);
    Session s(db);
    if (how == QLatin1String("no")) s.box.setDefaultAnswer(MsgAnswer::No);
    IMPORT(s, Kind::Replace, entry);
    QString id = how == QLatin1String("unknown") ? QStringLiteral("ffffffff") : entry->id;

    const QString journalFile = s.journal().fileName();
    if (how == QLatin1String("missing")) {
        QVERIFY(QFile::remove(s.backupFile(entry->backup, 2)));
    } else if (how == QLatin1String("damaged")) {
        const QByteArray bytes = readAll(s.backupFile(entry->backup, 3));
        QVERIFY(bytes.size() > 100);
        QVERIFY(writeAll(s.backupFile(entry->backup, 3), bytes.left(bytes.size() / 2)));
    } else if (how == QLatin1String("outside")) {
        // A whole backup beside the database's folder, and the journal pointing at it.
        for (int t = 0; t < 4; ++t)
            QVERIFY(QFile::copy(s.backupFile(entry->backup, t),
                                QDir(s.backups.path())
                                    .filePath(QStringLiteral("outside") +
                                              QString(state::kPackageFiles[size_t(t)].extension))));
        QByteArray journal = readAll(journalFile);
        const QByteArray named = "\"backup\":\"" + entry->backup.toUtf8() + '"';
        QVERIFY(journal.contains(named));
        journal.replace(named, "\"backup\":\"../outside\"");
        QVERIFY(writeAll(journalFile, journal));
    }

    // The other database: the same archive, and this journal copied into its folder.
    std::unique_ptr<testsupport::TestDatabase> otherDb;
    db::ConnectionPtr target = s.conn;
    if (how == QLatin1String("other")) {
        otherDb = std::make_unique<testsupport::TestDatabase>(db.backend());
        QVERIFY2(otherDb->isReady(), qPrintable(otherDb->problem()));
        target = otherDb->connect();
        loadArchive(*target, db.dialect());
        const engine::Journal other(engine::databaseFolder(*target));
        QVERIFY(QDir().mkpath(other.folder()));
        QVERIFY(QFile::copy(journalFile, other.fileName()));
        for (int t = 0; t < 4; ++t)
            QVERIFY(QFile::copy(
                s.backupFile(entry->backup, t),
                QDir(other.folder())
                    .filePath(entry->backup + QString(state::kPackageFiles[size_t(t)].extension))));
    }
    const engine::Journal journal(engine::databaseFolder(*target));
    const QStringList before = snapshot(*target);
    const size_t entries = journal.read().entries.size();

    const engine::UndoPlan plan = engine::planUndo(target, journal, id, false);
    QVERIFY2(plan.refusal.contains(reason), qPrintable(plan.refusal));
    const engine::UndoResult result = engine::undoEntry(target, journal, id, true);
    QVERIFY(!result.entry);
    QCOMPARE(result.plan.refusal, plan.refusal);
    QCOMPARE(snapshot(*target), before);
    QCOMPARE(journal.read().entries.size(), entries);
    QCOMPARE(Session::reportsMade(), qsizetype(0));
}

void TestUndo::commandLine() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    Session s(db);
    IMPORT(s, Kind::Create, created);
    const QStringList before = snapshot(*s.conn);
    IMPORT(s, Kind::Replace, replaced);
    const QStringList imported = snapshot(*s.conn);
    // A line that does not parse: skipped, with a warning that names it.
    QFile journalFile(s.journal().fileName());
    QVERIFY(journalFile.open(QIODevice::Append));
    QVERIFY(journalFile.write("{\"id\": \"cut short\n") > 0);
    journalFile.close();

    const auto reportpack = [&](const QStringList& args) {
        return testsupport::runProgram(
            QStringLiteral(REPORTPACK_EXE),
            args + QStringList{QStringLiteral("--db"), db.connectionString(),
                               QStringLiteral("--backup-dir"), s.backups.path()});
    };
    const auto ids = [](const QString& json) {
        QStringList out;
        for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array())
            out << v.toObject().value(QLatin1String("id")).toString();
        return out;
    };
    const QString warning =
        QStringLiteral("reportpack: history: %1 line 3 does not parse; skipped\n")
            .arg(journalFile.fileName());

    testsupport::ProgramRun r = reportpack({QStringLiteral("history"), QStringLiteral("--json")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, warning);
    QCOMPARE(ids(r.out), (QStringList{replaced->id, created->id}));
    const QJsonObject newest = QJsonDocument::fromJson(r.out.toUtf8()).array().at(0).toObject();
    for (const char* key : {"id", "time", "database", "package", "sha256", "report_id",
                            "name_before", "name_after", "group", "action", "renamed_to",
                            "group_filled", "backup", "checksum", "undo_of", "batch"})
        QVERIFY2(newest.contains(QLatin1String(key)), key);
    QCOMPARE(newest.value(QLatin1String("action")).toString(), QStringLiteral("replace"));
    QCOMPARE(newest.value(QLatin1String("backup")).toString(), replaced->backup);

    r = reportpack({QStringLiteral("history"), QStringLiteral("--json"), QStringLiteral("--report"),
                    kNewReport});
    QCOMPARE(ids(r.out), QStringList{created->id});
    r = reportpack({QStringLiteral("history")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.indexOf(replaced->id) < r.out.indexOf(created->id), qPrintable(r.out));

    // Without --yes: the plan, exit 1, and nothing changes.
    r = reportpack({QStringLiteral("undo"), replaced->id});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.contains(QStringLiteral("remove    1, 6, 2, 10 rows")), qPrintable(r.out));
    QVERIFY2(r.err.endsWith(QStringLiteral("reportpack: undo: answered No; --yes undoes it\n")),
             qPrintable(r.err));
    QCOMPARE(snapshot(*s.conn), imported);
    QCOMPARE(s.entries().size(), size_t(2));

    r = reportpack({QStringLiteral("undo"), replaced->id, QStringLiteral("--yes")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.startsWith(QStringLiteral("reportpack: undo: undid entry ") + replaced->id),
             qPrintable(r.err));
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    QCOMPARE(snapshot(*s.conn), before);

    // Done once, the report is no longer as the entry left it.
    r = reportpack({QStringLiteral("undo"), replaced->id, QStringLiteral("--yes")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("--force undoes it all the same")), qPrintable(r.err));
    QCOMPARE(snapshot(*s.conn), before);
}

QTEST_GUILESS_MAIN(TestUndo)
#include "tst_undo.moc"
