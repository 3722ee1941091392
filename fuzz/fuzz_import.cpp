// libFuzzer target for the import path. The package of a real report (exported from the demo
// archive) has one of its four files replaced by the input, and is imported into a copy of the
// demo archive, which holds that report already, so that the replace runs when the question is
// answered Yes. Every run must end in one of three ways:
//   - imported: only the package's own report changed, it has exactly one index row, and no
//     error was reported;
//   - refused (a check or an answer stopped it), or failed with an error report: the database
//     exactly as before.
// Anything else aborts, so the input is kept; a crash or a sanitizer finding does as well.
//
// The first input byte chooses the file (bits 0-1: RDA, RDB, RDC, RDD) and the answer (bit 2:
// Yes); the rest is the file. REPORTPACK_FUZZ_SEEDS=DIR writes the four intact files as seeds
// into DIR and exits.
#include "db/connection.h"
#include "db/recordset.h"
#include "db/sqltext.h"
#include "engine/cdatahandle.h"
#include "services/errorreporter.h"
#include "services/messagebox.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/package.h"
#include "upgrade/demo/demoarchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The demo archive's data report of archive_description_jh.
const QString kReportId = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
const QString kGroup = QStringLiteral("archive_description_jh");

struct Fixture {
    QTemporaryDir dir;
    QString archive;  // the demo archive as made, never written to
    QString work;     // the copy each run imports into
    QString base;     // the package
    std::array<QByteArray, 4> files;
    QStringList before;  // the archive's rows
};

Fixture* gFixture = nullptr;

[[noreturn]] void fail(const char* what, const QString& detail = QString()) {
    std::fprintf(stderr, "fuzz_import: %s\n", what);
    if (!detail.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(detail));
    std::abort();
}

// Every row of every table as text, each led by its table and its report_id (empty where the
// table has none), sorted.
QStringList rowsOf(db::Connection& c) {
    QStringList tables;
    {
        QSqlQuery q(c.database());
        if (!q.exec(QStringLiteral("select name from sqlite_master where type = 'table'")))
            fail("cannot list the tables");
        while (q.next()) tables << q.value(0).toString();
    }
    QStringList rows;
    for (const QString& table : tables) {
        QSqlQuery q(c.database());
        if (!q.exec(QStringLiteral("select * from \"%1\"").arg(table)))
            fail("cannot read a table", table);
        const int id = q.record().indexOf(QStringLiteral("report_id"));
        while (q.next()) {
            QStringList cells{table, id >= 0 ? q.value(id).toString() : QString()};
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            rows << cells.join(QLatin1Char('|'));
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList withoutReport(const QStringList& rows, const QString& reportId) {
    QStringList other;
    for (const QString& row : rows)
        if (row.section(QLatin1Char('|'), 1, 1) != reportId) other << row;
    return other;
}

void writeFile(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail("cannot write a package file", name);
}

QByteArray readFile(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) fail("cannot read a package file", name);
    return f.readAll();
}

Fixture* makeFixture() {
    auto* fx = new Fixture;
    if (!fx->dir.isValid()) fail("no temporary folder");
    fx->archive = fx->dir.filePath(QStringLiteral("archive.db"));
    fx->work = fx->dir.filePath(QStringLiteral("work.db"));
    fx->base = fx->dir.filePath(QStringLiteral("pkg"));
    upgrade::createDemoArchive(fx->archive);
    const db::ConnectionPtr c = db::Connection::open(QStringLiteral("sqlite:") + fx->archive);
    // The package as an export writes it: each table's rows of the report, saved as they are.
    for (size_t t = 0; t < state::kPackageFiles.size(); ++t) {
        db::Recordset rs;
        rs.setCursorLocation(db::adUseClient);
        rs.open(QStringLiteral("select * from %1 where report_id = %2")
                    .arg(QString(state::kPackageFiles[t].table), db::sqlLiteral(kReportId)),
                c);
        const QString file = fx->base + QString(state::kPackageFiles[t].extension);
        rs.save(file);
        fx->files[t] = readFile(file);
    }
    fx->before = rowsOf(*c);
    return fx;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    try {
        gFixture = makeFixture();
    } catch (const std::exception& e) {
        fail("cannot make the demo archive and its package", QString::fromUtf8(e.what()));
    }
    const QByteArray seeds = qgetenv("REPORTPACK_FUZZ_SEEDS");
    if (!seeds.isEmpty()) {
        const QDir out(QString::fromLocal8Bit(seeds));
        if (!out.mkpath(QStringLiteral("."))) fail("cannot make the seed folder");
        for (size_t t = 0; t < gFixture->files.size(); ++t)
            for (char answer : {char(0), char(4)})
                writeFile(
                    out.filePath(QStringLiteral("seed-%1-%2")
                                     .arg(QString(state::kPackageFiles[t].extension).mid(1))
                                     .arg(answer ? QStringLiteral("yes") : QStringLiteral("no"))),
                    QByteArray(1, char(char(t) | answer)) + gFixture->files[t]);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Fixture& fx = *gFixture;
    const size_t damaged = data[0] & 3u;
    const bool yes = (data[0] & 4u) != 0;
    const QString damagedFile = fx.base + QString(state::kPackageFiles[damaged].extension);
    writeFile(damagedFile,
              QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));

    QFile::remove(fx.work);
    if (!QFile::copy(fx.archive, fx.work)) fail("cannot copy the archive");

    bool imported = false;
    bool reported = false;
    QStringList after;
    {
        services::ScriptedMessageBox box(yes ? services::MsgAnswer::Yes : services::MsgAnswer::No);
        services::MessageBoxScope scope(box);
        services::ErrorReporter& errors = ModMain::gErrReporter();
        errors.setEcho({});
        errors.clearCalls();
        const db::ConnectionPtr c = db::Connection::open(QStringLiteral("sqlite:") + fx.work);
        ModMain::gDbConn = c;
        ModMain::gReportGroupId = kGroup;
        ModMain::gPackageBase = fx.base;
        imported = ModMain::gDataHandle().DataInOperate();
        for (const auto& call : errors.calls())
            reported = reported || call.name == QLatin1String("Report");
        if (c->transactionDepth() != 0) fail("the import left a transaction open");
        ModMain::gDbConn.reset();
        after = rowsOf(*c);
    }
    writeFile(damagedFile, fx.files[damaged]);

    if (imported) {
        if (reported) fail("an import that reported an error counts as done");
        if (withoutReport(after, kReportId) != withoutReport(fx.before, kReportId))
            fail("the import changed what belongs to other reports");
        const qsizetype indexRows =
            std::count_if(after.begin(), after.end(), [](const QString& row) {
                return row.startsWith(QStringLiteral("report_index|") + kReportId +
                                      QLatin1Char('|'));
            });
        if (indexRows != 1) fail("the imported report does not have exactly one index row");
    } else if (after != fx.before) {
        fail("a refused or failed import changed the database");
    }
    return 0;
}
