// How `reportpack` scales with the rows of a report, as whole processes, against the tools of the
// databases and of the system doing the same work on the same rows in the same run:
//
//   import into SQLite      against  sqlite3 DB ".import --csv FILE report_data"
//   import into PostgreSQL  against  psql -c "\copy report_data from FILE csv"
//   export from SQLite      against  sqlite3 -csv DB "select ... where report_id = ..." > FILE
//   dump                    against  sha256sum of the file
//   resave                  against  cp of the file
//
// For each size the rows are made first: one report whose report_data holds them, in an SQLite
// database made with the archive schema, exported by the tool itself into a package (the
// import's input) and by sqlite3 into CSV (the reference tools' input); dump and resave work on a
// report_data file generated with the codec. Then each pair of commands runs in turn, each on a
// fresh target made outside the timing, and the bench prints the median time of each, the median
// of the ratios of the pairs and the peak memory of ours (the child's ru_maxrss). Last, the
// start-up of `reportpack dump` on a file of one row. The files are made by a child of the bench
// (--generate): a process started from a large one reports that one's memory as its own peak.
#include "adtg/codec.h"
#include "benchdata.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

// What has to go before the bench ends, even on an error: the PostgreSQL database it made.
std::function<void()>& cleanup() {
    static std::function<void()> f;
    return f;
}

[[noreturn]] void die(const QString& text) {
    std::fprintf(stderr, "scale_bench: %s\n", qPrintable(text));
    if (const std::function<void()> f = std::exchange(cleanup(), nullptr)) f();
    std::exit(2);
}

// --- the file ----------------------------------------------------------------------------

// report_data as an export from the database delivers it: provider metadata, one base table,
// report_id its key.
adtg::TableGram reportDataHeader() {
    using namespace adtg;
    TableGram g;
    g.context = TableGram::defaultContext(30);
    g.columns = bench::reportDataColumns();
    BaseTable t;
    t.originalName = QStringLiteral("\"archive\".\"public\".\"report_data\"");
    t.updateName = QStringLiteral("report_data");
    t.columnCount = quint16(g.columns.size());
    t.keyColumns = {1};
    g.tables.push_back(t);
    return g;
}

// ASCII words beside the CJK ones, quotes and backslashes among them, which JSON escapes.
const QStringList kAsciiWords = {
    QStringLiteral("@A"),   QStringLiteral("\"SUM\""),    QStringLiteral("page"),
    QStringLiteral("it's"), QStringLiteral("0.00"),       QStringLiteral("C:\\archive"),
    QStringLiteral("left"), QStringLiteral("yyyy-mm-dd"), QStringLiteral("F12"),
};

constexpr int kRowsPerRun = 10000;

// The rows of run `k`, the same on every call: a report has forty items, one value in ten of
// a nullable column is null, one item in a thousand has a long text.
std::vector<adtg::Row> runOfRows(qint64 k, qint64 count) {
    QRandomGenerator rng(quint32(20160101 + k));
    const auto phrase = [&rng](qsizetype chars, qsizetype limit) {
        return bench::phrase(rng, chars, limit, kAsciiWords);
    };
    using adtg::Value;
    using bench::nullable;
    std::vector<adtg::Row> rows;
    rows.reserve(size_t(count));
    QString reportId;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 r = k * kRowsPerRun + i;
        if (reportId.isEmpty() || r % 40 == 0)
            reportId = QUuid(quint32(r / 40), 7, 11, 1, 2, 3, 4, 5, 6, 7, 8)
                           .toString(QUuid::WithoutBraces);
        const bool longText = r % 997 == 0;
        rows.emplace_back(std::vector<Value>{
            Value(reportId),
            Value(int(r % 2000000000 + 1)),
            nullable(rng, Value(int(r / 40 % 7 + 1))),
            nullable(rng, Value(int(rng.bounded(60)))),
            nullable(rng, Value(int(rng.bounded(12)))),
            nullable(rng, Value(phrase(10 + rng.bounded(40), 255))),
            nullable(rng, Value(phrase(5 + rng.bounded(30), 255))),
            nullable(rng, Value(phrase(2 + rng.bounded(6), 255))),
            nullable(rng, Value(phrase(3 + rng.bounded(15), 255))),
            nullable(rng, Value(longText ? phrase(20000 + rng.bounded(40000), 1 << 30)
                                         : phrase(20 + rng.bounded(130), 1 << 30))),
            nullable(rng, Value(bench::numeric92(qint64(rng.bounded(10000000)) - 1000000))),
        });
    }
    return rows;
}

// Writes `rows` rows to `path`, the runs made and encoded on every core, written in order.
void generate(const QString& path, qint64 rows) {
    adtg::RowWriter writer;
    const adtg::TableGram header = reportDataHeader();
    if (const adtg::Status s = writer.create(header, path); !s)
        die(QStringLiteral("%1: %2").arg(path, s.error().toString()));
    const qint64 runs = (rows + kRowsPerRun - 1) / kRowsPerRun;
    const size_t ahead = std::max(2u, std::thread::hardware_concurrency());
    std::deque<std::future<adtg::RowWriter::Encoded>> pending;
    qint64 next = 0;
    for (qint64 done = 0; done < runs; ++done) {
        while (next < runs && pending.size() < ahead) {
            const qint64 k = next++;
            pending.push_back(std::async(std::launch::async, [&writer, k, rows] {
                const std::vector<adtg::Row> run =
                    runOfRows(k, std::min<qint64>(kRowsPerRun, rows - k * kRowsPerRun));
                adtg::RowWriter::Encoded encoded;
                if (const adtg::Status s = writer.encode(run, k * kRowsPerRun, encoded); !s)
                    die(s.error().toString());
                return encoded;
            }));
        }
        const adtg::RowWriter::Encoded encoded = pending.front().get();
        pending.pop_front();
        if (const adtg::Status s = writer.append(encoded); !s)
            die(QStringLiteral("%1: %2").arg(path, s.error().toString()));
    }
    if (const adtg::Status s = writer.finish(); !s)
        die(QStringLiteral("%1: %2").arg(path, s.error().toString()));
}

// --- the processes -----------------------------------------------------------------------

struct Child {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system
    double peakMb = 0;      // ru_maxrss
};

// Runs `args` with its standard output to `output` and waits for it; it must exit with 0.
Child run(const QStringList& args, const QString& output = QStringLiteral("/dev/null")) {
    std::vector<QByteArray> bytes;
    for (const QString& a : args) bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray outputName = QFile::encodeName(output);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputName.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) die(QStringLiteral("%1 did not start").arg(args.join(' ')));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) die(QStringLiteral("wait4 failed"));
    Child c;
    c.seconds = double(t.nsecsElapsed()) / 1e9;
    c.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    c.peakMb = double(usage.ru_maxrss) * 1024 / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(QStringLiteral("%1 failed (status %2)").arg(args.join(' ')).arg(status));
    return c;
}

// Runs `args` untimed and returns what it printed, trimmed; nothing with the reason in `error`
// when it did not start or exit with 0.
std::optional<QString> printed(const QStringList& args, QString* error = nullptr) {
    QProcess p;
    p.start(args.first(), args.mid(1));
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = p.error() == QProcess::FailedToStart
                         ? QStringLiteral("%1 did not start").arg(args.first())
                         : QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return std::nullopt;
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString mustPrint(const QStringList& args) {
    QString error;
    const std::optional<QString> text = printed(args, &error);
    if (!text) die(QStringLiteral("%1 failed: %2").arg(args.join(' '), error));
    return *text;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One side of a pair: what is set up untimed, the command, where its standard output goes and
// the untimed check that it did the work.
struct Side {
    Side(std::function<void()> before_, QStringList command_, std::function<void()> after_ = {},
         QString output_ = QStringLiteral("/dev/null"))
        : before(std::move(before_)),
          command(std::move(command_)),
          after(std::move(after_)),
          output(std::move(output_)) {}
    std::function<void()> before;
    QStringList command;
    std::function<void()> after;
    QString output;
};

struct Pair {
    std::vector<double> ours, theirs, ratios, oursCpu, theirsCpu;
    double peakMb = 0;
};

// One round: ours, then theirs.
void round(Pair& p, const Side& ours, const Side& theirs) {
    const auto time = [](const Side& side) {
        if (side.before) side.before();
        const Child c = run(side.command, side.output);
        if (side.after) side.after();
        return c;
    };
    const Child a = time(ours);
    const Child b = time(theirs);
    p.ours.push_back(a.seconds);
    p.theirs.push_back(b.seconds);
    p.ratios.push_back(a.seconds / b.seconds);
    p.oursCpu.push_back(a.cpuSeconds);
    p.theirsCpu.push_back(b.cpuSeconds);
    p.peakMb = std::max(p.peakMb, a.peakMb);
}

// The times are wall-clock; CPU is the child's user and system time, which shows what a process
// that waits on another (the database server) or runs threads does on its own.
void print(const QString& work, const QString& reference, qint64 rows, const Pair& p) {
    out() << QStringLiteral(
                 "  %1 %2 rows: ours %3 s (CPU %4 s), %5 %6 s (CPU %7 s), ratio %8, our peak %9 "
                 "MB")
                 .arg(work, -17)
                 .arg(rows, 8)
                 .arg(median(p.ours), 7, 'f', 3)
                 .arg(median(p.oursCpu), 6, 'f', 2)
                 .arg(reference, -15)
                 .arg(median(p.theirs), 7, 'f', 3)
                 .arg(median(p.theirsCpu), 6, 'f', 2)
                 .arg(median(p.ratios), 5, 'f', 2)
                 .arg(p.peakMb, 6, 'f', 1)
          << Qt::endl;
}

qint64 parseRows(QString s, bool* ok) {
    qint64 factor = 1;
    if (s.endsWith(QLatin1Char('k'), Qt::CaseInsensitive)) factor = 1000;
    if (s.endsWith(QLatin1Char('M'), Qt::CaseInsensitive)) factor = 1000000;
    if (factor > 1) s.chop(1);
    const qint64 n = s.toLongLong(ok);
    return n * factor;
}

// --- what fits ---------------------------------------------------------------------------

double freeBytes(const QString& folder) {
    return double(QStorageInfo(folder).bytesAvailable());
}

// MemAvailable of /proc/meminfo, in MB.
double availableMb() {
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').first().toDouble() * 1024 / 1e6;
    return 0;
}

// The peaks of each work at the sizes measured so far, to foresee the next size: a straight line
// through the last two, or in proportion to the rows from one; before any, the 1 kB a row that
// a table held whole costs.
class Peaks {
public:
    void add(const QString& work, qint64 rows, double mb) { seen_[work].push_back({rows, mb}); }
    bool measured(const QString& work) const { return seen_.count(work) != 0; }
    double expectedMb(const QString& work, qint64 rows) const {
        const auto it = seen_.find(work);
        if (it == seen_.end() || it->second.empty()) return 64 + double(rows) * 1e3 / 1e6;
        const auto& v = it->second;
        const auto [r1, m1] = v.back();
        if (v.size() == 1 || v[v.size() - 2].first == r1) return m1 * double(rows) / double(r1);
        const auto [r0, m0] = v[v.size() - 2];
        const double slope = std::max(0.0, (m1 - m0) / double(r1 - r0));
        return std::max(m1, m1 + slope * double(rows - r1));
    }

private:
    std::map<QString, std::vector<std::pair<qint64, double>>> seen_;
};

// Whether `work` may run at `rows`: not when its peak would take more than half of the memory
// the machine has free, which other work on it needs too; says so when not.
bool memoryFits(const Peaks& peaks, const QString& work, qint64 rows) {
    const double expected = peaks.expectedMb(work, rows);
    const double available = availableMb();
    if (expected <= available / 2) return true;
    out() << QStringLiteral(
                 "  %1 %2 rows: skipped, its peak would be about %3 MB and %4 MB are available%5")
                 .arg(work, -17)
                 .arg(rows, 8)
                 .arg(expected, 0, 'f', 0)
                 .arg(available, 0, 'f', 0)
                 .arg(peaks.measured(work)
                          ? QString()
                          : QStringLiteral(" (not measured yet: a smaller size first in --rows "
                                           "measures it)"))
          << Qt::endl;
    return false;
}

void sayShortOfDisk(qint64 rows, const QString& what, double need, const QString& folder) {
    out() << QStringLiteral(
                 "%1 rows: %2 skipped, they need about %3 GB of disk and %4 GB are "
                 "free in %5")
                 .arg(rows)
                 .arg(what)
                 .arg(need / 1e9, 0, 'f', 1)
                 .arg(freeBytes(folder) / 1e9, 0, 'f', 1)
                 .arg(folder)
          << Qt::endl;
}

// --- the report --------------------------------------------------------------------------

const QString kReportId = QStringLiteral("7E3A5C1B9D2F4E6A8B0C1D2E3F4A5B6C");
const QString kGroup = QStringLiteral("archive_description_jh");
const QString kDemoReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");

// The report, added to the demo archive: its index row, settings and layout taken from the
// demo's first report, and :rows items made from their number alone, so that every run makes
// the same ones: CJK text with ASCII words, double quotes, an apostrophe, commas, a backslash
// and now and then a line break among them, numerics, reals, booleans, timestamps, and nulls
// in every nullable column.
const char kSeedSql[] = R"(pragma journal_mode = off;
pragma synchronous = off;
begin;
insert into report_index (report_id, report_group_id, report_name, report_type, report_version,
  creator, created_on, created_time, sort_no, is_default, modified_at, remark)
select ':id', report_group_id, '归档文件目录（规模）', report_type, report_version, creator,
  created_on, created_time, 99, '0', modified_at, '"规模" it''s'
from report_index where report_id = ':demo';
insert into report_info select ':id', info_type, info_order, info_value, info_remark
from report_info where report_id = ':demo';
insert into report_format select ':id', page_kind, paper_name, paper_width, paper_height,
  orientation, margin_top, margin_bottom, margin_left, margin_right, title_height, row_height,
  rows_per_page, line_positions, print_scale, watermark, modified_at
from report_format where report_id = ':demo';
with recursive n(i) as (select 1 union all select i + 1 from n where i < :rows),
w(t) as (select '归档文件目录 "合计" 报表题名, 责任者 it''s 保管期限 C:\archive 页号档号 @A 备注 宋体 '
  || '年度 机构问题 yyyy-mm-dd 文书档案（简化整理·按件）自2016年起按件简化整理归档的文书档案 '
  || 'left 0.00 照片档案 会计档案 已停用，数据待迁移 F12 第一页 "页数" 共计')
insert into report_data (report_id, item_id, item_serial, page_kind, data_description1,
  data_description2, bound_field, pos_left, pos_top, item_width, item_height, font_name,
  font_size, font_bold, text_align, border_width, picture, modified_at)
select ':id', i, 201601080000 + i, 1 + i % 2,
  case when i % 10 = 3 then null
       when i % 3 = 0 then '@A' || char(19968 + i * 7919 % 20000, 19968 + i * 104729 % 20000)
         || '第' || i || '项'
       else 'archive_no_' || i || ' ' || substr(t, 1 + i * 31 % 90, 5 + i * 17 % 120) end,
  case when i % 7 = 1 then null
       when i % 50 = 0 then '表头' || char(10) || substr(t, 1 + i % 40, 20)
       else '表头说明' || char(19968 + i * 15485863 % 20000) || substr(t, 1 + i * 13 % 100, 3 + i % 40)
  end,
  case when i % 3 = 0 then null else 'field_' || (i % 50) end,
  round((i % 300) * 1.25, 2), round((i % 200) * 0.75, 2), 25.00,
  case when i % 11 = 0 then null else 8.4 end,
  case i % 3 when 0 then '宋体' when 1 then '黑体' end,
  case when i % 13 = 0 then null else 10.5 end, i % 2,
  case i % 4 when 0 then 'L' when 1 then 'C' when 2 then 'R' end,
  case when i % 5 = 0 then null else 0.5 end, null,
  case when i % 9 = 0 then null
       else '2016-01-08 ' || substr('0' || (i / 3600 % 24), -2) || ':'
         || substr('0' || (i / 60 % 60), -2) || ':' || substr('0' || (i % 60), -2) end
from n, w;
commit;
)";

const char kSelectItems[] = "select * from report_data where report_id = ':id'";

QString withReport(const char* sql, qint64 rows = 0) {
    return QString::fromUtf8(sql)
        .replace(QLatin1String(":rows"), QString::number(rows))
        .replace(QLatin1String(":demo"), kDemoReport)
        .replace(QLatin1String(":id"), kReportId);
}

const QStringList kPackageExtensions = {QStringLiteral(".RDA"), QStringLiteral(".RDB"),
                                        QStringLiteral(".RDC"), QStringLiteral(".RDD")};

qint64 packageBytes(const QString& base) {
    qint64 n = 0;
    for (const QString& e : kPackageExtensions) n += QFileInfo(base + e).size();
    return n;
}

void removePackage(const QString& base) {
    for (const QString& e : kPackageExtensions) QFile::remove(base + e);
}

// The PostgreSQL database of the bench: made on the server of the URL it is given, with the
// archive tables and the demo's categories, its report tables emptied before every run.
class PgTarget {
public:
    // Nothing, with the reason said, when the database cannot be made.
    static std::optional<PgTarget> make(const QString& serverUrl) {
        const QString name =
            QStringLiteral("scale_bench_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QString error;
        if (!printed(psql(serverUrl,
                          {QStringLiteral("-c"), QStringLiteral("create database %1").arg(name)}),
                     &error)) {
            out() << "PostgreSQL: skipped, no database made on " << serverUrl << ": " << error
                  << Qt::endl;
            return std::nullopt;
        }
        QUrl url(serverUrl);
        url.setPath(QLatin1Char('/') + name);
        PgTarget t;
        t.server_ = serverUrl;
        t.name_ = name;
        t.url_ = url.toString();
        cleanup() = [t] { t.drop(); };
        for (const char* script : {"schema.postgresql.sql", "demo-data.sql"})
            mustPrint(psql(t.url_, {QStringLiteral("-f"), QStringLiteral(REPORTPACK_SQL_DIR "/") +
                                                              QLatin1String(script)}));
        return t;
    }

    const QString& url() const { return url_; }

    // Empty report tables, and a checkpoint so that no run pays for the WAL of the one before.
    void empty() const {
        mustPrint(psql(url_, {QStringLiteral("-c"),
                              QStringLiteral("truncate report_index, report_info, "
                                             "report_format, report_data"),
                              QStringLiteral("-c"), QStringLiteral("checkpoint")}));
    }

    qint64 items() const {
        return mustPrint(psql(url_, {QStringLiteral("-c"),
                                     QStringLiteral("select count(*) from report_data")}))
            .toLongLong();
    }

    void drop() const {
        printed(
            psql(server_, {QStringLiteral("-c"),
                           QStringLiteral("drop database if exists %1 with (force)").arg(name_)}));
    }

    // psql on `url` that stops at the first error and prints bare values.
    static QStringList psql(const QString& url, const QStringList& args) {
        return QStringList{QStringLiteral("psql"),
                           QStringLiteral("-X"),
                           QStringLiteral("-q"),
                           QStringLiteral("-A"),
                           QStringLiteral("-t"),
                           QStringLiteral("-v"),
                           QStringLiteral("ON_ERROR_STOP=1"),
                           url} +
               args;
    }

private:
    QString server_, name_, url_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("scale_bench"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "reportpack import into SQLite and PostgreSQL against sqlite3 .import and psql \\copy, "
        "export against sqlite3 -csv, dump against sha256sum and resave against cp, as whole "
        "processes on a report of each size; then the start-up of dump."));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(
        QStringLiteral("rows"),
        QStringLiteral("Sizes, comma-separated, k and M allowed (default 10k,100k)."),
        QStringLiteral("N,..."), QStringLiteral("10k,100k"));
    const QCommandLineOption workOpt(
        QStringLiteral("work"),
        QStringLiteral("What to measure, comma-separated, of import-sqlite, import-pg, export, "
                       "dump and resave (default all)."),
        QStringLiteral("WORK,..."), QStringLiteral("import-sqlite,import-pg,export,dump,resave"));
    const QCommandLineOption repeatOpt(QStringLiteral("repeat"),
                                       QStringLiteral("Rounds of each pair (default 3)."),
                                       QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption dirOpt(QStringLiteral("dir"),
                                    QStringLiteral("Folder for the files (default: a new one in "
                                                   "the temporary folder, removed at the end)."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption keepOpt(QStringLiteral("keep"),
                                     QStringLiteral("Leave the files of the last size behind, "
                                                    "for a profiler's runs of the same work."));
    const QCommandLineOption toolOpt(
        QStringLiteral("tool"), QStringLiteral("The reportpack to measure (default: beside this)."),
        QStringLiteral("PATH"));
    const QCommandLineOption pgOpt(
        QStringLiteral("pg"),
        QStringLiteral("A PostgreSQL server to make the bench's database on, as "
                       "postgresql://user@host:port/dbname (default: $REPORTPACK_BENCH_PG, else "
                       "$REPORTPACK_TEST_PG; without one the PostgreSQL import is skipped)."),
        QStringLiteral("URL"));
    const QCommandLineOption generateOpt(QStringLiteral("generate"),
                                         QStringLiteral("Internal: write N rows to FILE."),
                                         QStringLiteral("N"));
    parser.addOptions({rowsOpt, workOpt, repeatOpt, dirOpt, keepOpt, toolOpt, pgOpt, generateOpt});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("For --generate."));
    parser.process(app);

    if (parser.isSet(generateOpt)) {
        bool ok = false;
        const qint64 rows = parser.value(generateOpt).toLongLong(&ok);
        if (!ok || rows < 1 || parser.positionalArguments().size() != 1)
            die(QStringLiteral("--generate N FILE"));
        generate(parser.positionalArguments().at(0), rows);
        return 0;
    }
    const auto generated = [](const QString& path, qint64 rows) {
        run({QCoreApplication::applicationFilePath(), QStringLiteral("--generate"),
             QString::number(rows), path});
    };

    std::vector<qint64> sizes;
    for (const QString& s : parser.value(rowsOpt).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 n = parseRows(s.trimmed(), &ok);
        if (!ok || n <= 0) die(QStringLiteral("--rows: %1 is not a number of rows").arg(s));
        sizes.push_back(n);
    }
    const QStringList allWorks = {QStringLiteral("import-sqlite"), QStringLiteral("import-pg"),
                                  QStringLiteral("export"), QStringLiteral("dump"),
                                  QStringLiteral("resave")};
    std::set<QString> works;
    for (const QString& s : parser.value(workOpt).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!allWorks.contains(s.trimmed()))
            die(QStringLiteral("--work: %1 is none of %2")
                    .arg(s, allWorks.join(QStringLiteral(", "))));
        works.insert(s.trimmed());
    }
    bool ok = false;
    const int repeat = parser.value(repeatOpt).toInt(&ok);
    if (!ok || repeat < 1) die(QStringLiteral("--repeat needs a positive number"));
    const QString tool = parser.isSet(toolOpt) ? parser.value(toolOpt)
                                               : QCoreApplication::applicationDirPath() +
                                                     QStringLiteral("/reportpack");
    if (!QFileInfo(tool).isExecutable())
        die(QStringLiteral("%1 is missing; build first").arg(tool));

    QTemporaryDir scratch(parser.isSet(dirOpt)
                              ? parser.value(dirOpt) + QStringLiteral("/scale-XXXXXX")
                              : QDir::tempPath() + QStringLiteral("/scale-bench-XXXXXX"));
    if (!scratch.isValid()) die(QStringLiteral("no folder for the files"));
    scratch.setAutoRemove(!parser.isSet(keepOpt));
    out() << "reportpack: " << QFileInfo(tool).absoluteFilePath() << "\nfiles in " << scratch.path()
          << ", " << std::thread::hardware_concurrency() << " cores, median of " << repeat
          << " rounds" << Qt::endl;

    // The report's rows are made with sqlite3; without it there is no report to move.
    const bool withSqlite3 = !QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty();
    if (!withSqlite3 &&
        (works.count(QStringLiteral("import-sqlite")) || works.count(QStringLiteral("import-pg")) ||
         works.count(QStringLiteral("export")))) {
        out() << "import and export: skipped, sqlite3 is missing (Debian package sqlite3)"
              << Qt::endl;
        for (const char* w : {"import-sqlite", "import-pg", "export"})
            works.erase(QLatin1String(w));
    }
    std::optional<PgTarget> pg;
    if (works.count(QStringLiteral("import-pg"))) {
        QString server = parser.value(pgOpt);
        if (server.isEmpty()) server = qEnvironmentVariable("REPORTPACK_BENCH_PG");
        if (server.isEmpty()) server = qEnvironmentVariable("REPORTPACK_TEST_PG");
        if (server.isEmpty())
            out() << "PostgreSQL: skipped, no server given (--pg, $REPORTPACK_BENCH_PG or "
                     "$REPORTPACK_TEST_PG)"
                  << Qt::endl;
        else if (QStandardPaths::findExecutable(QStringLiteral("psql")).isEmpty())
            out() << "PostgreSQL: skipped, psql is missing (Debian package postgresql-client)"
                  << Qt::endl;
        else
            pg = PgTarget::make(server);
        if (pg)
            out() << "PostgreSQL: " << pg->url() << Qt::endl;
        else
            works.erase(QStringLiteral("import-pg"));
    }
    const bool reportWorks = works.count(QStringLiteral("import-sqlite")) ||
                             works.count(QStringLiteral("import-pg")) ||
                             works.count(QStringLiteral("export"));

    // The codec's file, what resave writes and what cp writes.
    const QString file = scratch.filePath(QStringLiteral("report_data.RDD"));
    const QString resaved = scratch.filePath(QStringLiteral("resaved.RDD"));
    const QString copied = scratch.filePath(QStringLiteral("copied.RDD"));
    const auto clear = [&] {
        QFile::remove(resaved);
        QFile::remove(copied);
    };
    // The report: the demo archive it is added to and the one without reports that imports go
    // into, the archive with the report, its package and its items as CSV; the targets.
    const QString demo = scratch.filePath(QStringLiteral("demo.db"));
    const QString empty = scratch.filePath(QStringLiteral("empty.db"));
    const QString seed = scratch.filePath(QStringLiteral("seed.db"));
    const QString package = scratch.filePath(QStringLiteral("package"));
    const QString csv = scratch.filePath(QStringLiteral("report_data.csv"));
    const QString target = scratch.filePath(QStringLiteral("target.db"));
    const QString exported = scratch.filePath(QStringLiteral("exported"));
    const QString exportedCsv = scratch.filePath(QStringLiteral("exported.csv"));
    const QString backups = scratch.filePath(QStringLiteral("backups"));
    if (reportWorks) {
        run({tool, QStringLiteral("demo-db"), demo});
        run({tool, QStringLiteral("demo-db"), empty});
        run({QStringLiteral("sqlite3"), empty,
             QStringLiteral("delete from report_data; delete from report_format; "
                            "delete from report_info; delete from report_index; vacuum;")});
    }
    const auto itemsIn = [](const QString& db) {
        return mustPrint({QStringLiteral("sqlite3"), db,
                          QStringLiteral("select count(*) from report_data")})
            .toLongLong();
    };
    const auto expectItems = [](const QString& who, qint64 items, qint64 rows) {
        if (items != rows)
            die(QStringLiteral("%1 stored %2 items, not %3").arg(who).arg(items).arg(rows));
    };
    const auto expectSize = [](const QString& path, qint64 size) {
        if (QFileInfo(path).size() != size)
            die(QStringLiteral("%1 has %2 bytes, not %3 as before")
                    .arg(path)
                    .arg(QFileInfo(path).size())
                    .arg(size));
    };

    Peaks peaks;
    double fileBytesPerRow = 0;
    double reportBytesPerRow = 2000;  // until measured: the archive, package, CSV and a target
    for (const qint64 rows : sizes) {
        if (works.count(QStringLiteral("dump")) || works.count(QStringLiteral("resave"))) {
            // The file, what resave writes and what cp writes stand side by side.
            const double need = 3 * fileBytesPerRow * double(rows) * 1.05 + 256e6;
            if (fileBytesPerRow > 0 && need > freeBytes(scratch.path())) {
                sayShortOfDisk(rows, QStringLiteral("dump and resave"), need, scratch.path());
            } else {
                QFile::remove(file);
                QElapsedTimer made;
                made.start();
                generated(file, rows);
                const qint64 size = QFileInfo(file).size();
                fileBytesPerRow = double(size) / double(rows);
                out() << QStringLiteral("%1 rows: a file of %2 MB, generated in %3 s")
                             .arg(rows)
                             .arg(double(size) / 1e6, 0, 'f', 1)
                             .arg(double(made.nsecsElapsed()) / 1e9, 0, 'f', 1)
                      << Qt::endl;
                run({QStringLiteral("sha256sum"), file});  // the file in the page cache for both

                const bool dumps = works.count(QStringLiteral("dump")) &&
                                   memoryFits(peaks, QStringLiteral("dump"), rows);
                const bool resaves = works.count(QStringLiteral("resave")) &&
                                     memoryFits(peaks, QStringLiteral("resave"), rows);
                Pair dump, resave;
                for (int i = 0; i < repeat; ++i) {
                    if (dumps)
                        round(dump, {{}, {tool, QStringLiteral("dump"), file}},
                              {{}, {QStringLiteral("sha256sum"), file}});
                    if (resaves)
                        round(resave, {clear, {tool, QStringLiteral("resave"), file, resaved}},
                              {clear, {QStringLiteral("cp"), file, copied}});
                }
                clear();
                QFile::remove(file);
                if (dumps) {
                    print(QStringLiteral("dump"), QStringLiteral("sha256sum"), rows, dump);
                    peaks.add(QStringLiteral("dump"), rows, dump.peakMb);
                }
                if (resaves) {
                    print(QStringLiteral("resave"), QStringLiteral("cp"), rows, resave);
                    peaks.add(QStringLiteral("resave"), rows, resave.peakMb);
                }
            }
        }

        if (!reportWorks) continue;
        // The archive with the report, its package, the CSV and one target at a time (a copy of
        // the archive's size, or the export's package); PostgreSQL's copy when it is on this
        // machine's disk as well.
        const double need = reportBytesPerRow * double(rows) * 1.1 + 256e6;
        if (need > freeBytes(scratch.path())) {
            sayShortOfDisk(rows, QStringLiteral("import and export"), need, scratch.path());
            continue;
        }
        // The package is written by the export, so the export has to fit first.
        if (!memoryFits(peaks, QStringLiteral("export"), rows)) continue;
        QElapsedTimer made;
        made.start();
        QFile::remove(seed);
        if (!QFile::copy(demo, seed)) die(QStringLiteral("cannot copy %1").arg(demo));
        run({QStringLiteral("sqlite3"), seed, withReport(kSeedSql, rows)});
        removePackage(package);
        const Child packed =
            run({tool, QStringLiteral("export"), QStringLiteral("--db"),
                 QStringLiteral("sqlite:") + seed, QStringLiteral("--report"), kReportId,
                 QStringLiteral("--to"), package, QStringLiteral("--quiet")});
        run({QStringLiteral("sqlite3"), QStringLiteral("-csv"), seed, withReport(kSelectItems)},
            csv);
        const qint64 seedSize = QFileInfo(seed).size();
        const qint64 packageSize = packageBytes(package);
        const qint64 csvSize = QFileInfo(csv).size();
        reportBytesPerRow =
            double(seedSize * (pg ? 3 : 2) + packageSize * 2 + csvSize) / double(rows);
        out() << QStringLiteral(
                     "%1 rows: a report of %2 MB in SQLite, its package %3 MB, its "
                     "CSV %4 MB, made in %5 s")
                     .arg(rows)
                     .arg(double(seedSize) / 1e6, 0, 'f', 1)
                     .arg(double(packageSize) / 1e6, 0, 'f', 1)
                     .arg(double(csvSize) / 1e6, 0, 'f', 1)
                     .arg(double(made.nsecsElapsed()) / 1e9, 0, 'f', 1)
              << Qt::endl;

        const bool toSqlite = works.count(QStringLiteral("import-sqlite")) &&
                              memoryFits(peaks, QStringLiteral("import-sqlite"), rows);
        const bool toPg = pg && memoryFits(peaks, QStringLiteral("import-pg"), rows);
        const bool exports = works.count(QStringLiteral("export"));
        const QStringList importArgs = {tool,
                                        QStringLiteral("import"),
                                        QStringLiteral("--group"),
                                        kGroup,
                                        QStringLiteral("--from"),
                                        package,
                                        QStringLiteral("--yes"),
                                        QStringLiteral("--quiet"),
                                        QStringLiteral("--backup-dir"),
                                        backups,
                                        QStringLiteral("--db")};
        const auto freshTarget = [&] {
            QFile::remove(target);
            if (!QFile::copy(empty, target)) die(QStringLiteral("cannot copy %1").arg(empty));
        };
        const auto targetHolds = [&](const QString& who) {
            return [&, who] {
                expectItems(who, itemsIn(target), rows);
                QFile::remove(target);
            };
        };
        const auto pgHolds = [&](const QString& who) {
            return [&, who] { expectItems(who, pg->items(), rows); };
        };
        const auto emptyPg = [&] { pg->empty(); };
        const auto clearExport = [&] {
            removePackage(exported);
            QFile::remove(exportedCsv);
        };
        Pair toSqlitePair, toPgPair, exportPair;
        for (int i = 0; i < repeat; ++i) {
            if (toSqlite)
                round(toSqlitePair,
                      {freshTarget, importArgs + QStringList{QStringLiteral("sqlite:") + target},
                       targetHolds(QStringLiteral("the import"))},
                      {freshTarget,
                       {QStringLiteral("sqlite3"), target,
                        QStringLiteral(".import --csv \"%1\" report_data").arg(csv)},
                       targetHolds(QStringLiteral("sqlite3 .import"))});
            if (toPg)
                round(
                    toPgPair,
                    {emptyPg, importArgs + QStringList{pg->url()},
                     pgHolds(QStringLiteral("the import"))},
                    {emptyPg,
                     PgTarget::psql(pg->url(),
                                    {QStringLiteral("-c"),
                                     QStringLiteral("\\copy report_data from '%1' csv").arg(csv)}),
                     pgHolds(QStringLiteral("psql \\copy"))});
            if (exports)
                round(exportPair,
                      {clearExport,
                       {tool, QStringLiteral("export"), QStringLiteral("--db"),
                        QStringLiteral("sqlite:") + seed, QStringLiteral("--report"), kReportId,
                        QStringLiteral("--to"), exported, QStringLiteral("--quiet")},
                       [&] {
                           expectSize(exported + QStringLiteral(".RDD"),
                                      QFileInfo(package + QStringLiteral(".RDD")).size());
                       }},
                      {clearExport,
                       {QStringLiteral("sqlite3"), QStringLiteral("-csv"), seed,
                        withReport(kSelectItems)},
                       [&] { expectSize(exportedCsv, csvSize); },
                       exportedCsv});
        }
        clearExport();
        if (pg) pg->empty();
        if (!parser.isSet(keepOpt)) {
            QFile::remove(seed);
            QFile::remove(csv);
            removePackage(package);
        }
        if (toSqlite) {
            print(QStringLiteral("import SQLite"), QStringLiteral("sqlite3 .import"), rows,
                  toSqlitePair);
            peaks.add(QStringLiteral("import-sqlite"), rows, toSqlitePair.peakMb);
        }
        if (toPg) {
            print(QStringLiteral("import PostgreSQL"), QStringLiteral("psql \\copy"), rows,
                  toPgPair);
            peaks.add(QStringLiteral("import-pg"), rows, toPgPair.peakMb);
        }
        if (exports) {
            print(QStringLiteral("export"), QStringLiteral("sqlite3 -csv"), rows, exportPair);
            peaks.add(QStringLiteral("export"), rows, std::max(exportPair.peakMb, packed.peakMb));
        } else {
            peaks.add(QStringLiteral("export"), rows, packed.peakMb);
        }
    }

    if (works.count(QStringLiteral("dump"))) {
        // Start-up: dump of a file of one row.
        const QString smallFile = scratch.filePath(QStringLiteral("small.RDD"));
        generated(smallFile, 1);
        std::vector<double> starts;
        for (int i = 0; i < 20 * repeat; ++i)
            starts.push_back(run({tool, QStringLiteral("dump"), smallFile}).seconds);
        out() << QStringLiteral("start-up: dump of one row, median of %1 runs: %2 ms")
                     .arg(starts.size())
                     .arg(median(starts) * 1e3, 0, 'f', 1)
              << Qt::endl;
    }
    if (const std::function<void()> f = std::exchange(cleanup(), nullptr)) f();
    out() << "goals: import <= 1 x sqlite3 .import and psql \\copy, export <= 1 x sqlite3 -csv, "
             "dump <= 2 x sha256sum, resave <= 3 x cp, peak <= 128 MB at 10M rows, "
             "start-up < 15 ms"
          << Qt::endl;
    return 0;
}
