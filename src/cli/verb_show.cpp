// reportpack show PATH [--json] [--codepage N]: a package on one screen, before it is
// imported: its report, the rows and columns of each file, and what would make the import
// refuse it, as far as that can be known without a database.
#include "adtg/dbtype.h"
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/json_dump.h"
#include "cli/output.h"
#include "cli/packagepath.h"
#include "cli/texttable.h"
#include "cli/verbs.h"
#include "db/error.h"
#include "db/recordset.h"
#include "engine/packagecheck.h"
#include "services/filesystem.h"
#include "state/blanks.h"
#include "state/package.h"

#include <array>
#include <optional>

namespace {

constexpr char kVerb[] = "show";
constexpr char kUsage[] =
    "Usage: reportpack show PATH [--json] [--codepage N]\n"
    "\n"
    "Shows the report package PATH (the four files PATH.RDA, PATH.RDB, PATH.RDC and\n"
    "PATH.RDD; PATH may also name one of them): its report (id, name, type, group), the rows\n"
    "and the columns of each file, and the problems that would make an import refuse it as\n"
    "far as they are known without a database (a missing file, a file that does not decode,\n"
    "an index file without exactly one report, an empty report id, rows of another report).\n"
    "The columns are not compared with the tables here: the import does that.\n"
    "\n"
    "Options:\n"
    "  --json        one line of JSON on standard output instead of the text:\n"
    "                {\"report_id\", \"report_name\", \"report_type\", \"report_group_id\",\n"
    "                \"files\": {\".RDA\": {\"rows\", \"columns\": [{\"name\", \"type\"}]}, ...},\n"
    "                \"problems\": [...]}; a file that could not be read is null\n"
    "  --codepage N  code page of narrow text in the package (default 936)\n"
    "  -h, --help    show this help\n";

constexpr char kBlankPath[] = "%1: PATH names no package";
// %1 the verb, %2 the package base.
constexpr char kNoPackageFile[] = "%1: no package file at %2 (.RDA, .RDB, .RDC, .RDD)";
// %1 the file.
constexpr char kMissingFile[] = "%1: no such file";

// The report's own columns in the index file, in the order they are shown.
constexpr std::array<const char*, 4> kReportColumns = {"report_id", "report_name", "report_type",
                                                       "report_group_id"};

// What is shown of one file that could be read to its end.
struct FileView {
    qint64 rows = 0;
    QStringList columnNames;
    QStringList columnTypes;
    // The file's descriptions without its rows, for the text of its values.
    adtg::TableGram descriptions;
    // Of the index file: the report's columns in its first row; null where there is none.
    std::array<adtg::Value, 4> report;
};

struct PackageView {
    QString base;
    // Per file, in package order: what it holds when it was read.
    std::array<std::optional<FileView>, 4> files;
    QStringList problems;
};

// The index file as read; one without rows or columns where it was not.
const FileView& indexFile(const PackageView& view) {
    static const FileView none;
    return view.files[0] ? *view.files[0] : none;
}

QString fileName(const QString& base, size_t step) {
    return base + QString(state::kPackageFiles[step].extension);
}

// The value of the first column named `name` (blanks around it and letter case aside, as the
// import finds report_id) in the current row.
adtg::Value currentValue(db::Recordset& rows, const char* name) {
    for (int i = 0; i < rows.fieldCount(); ++i)
        if (state::blankTrimmed(rows.field(i).name()).toLower() == QLatin1String(name))
            return rows.field(i).value();
    return adtg::Value();
}

// The problems in the order the import meets them: missing files first (it does not begin
// without all four), then the refusal of the whole-package check, then the files it cannot
// decode (their table import fails). Each file is read once to its end, a run of rows at a
// time, so that a package of any size is shown in the same memory: the check steps through it,
// and what it leaves unread is counted after it.
PackageView look(const QString& base, int codePage) {
    PackageView view;
    view.base = base;
    const services::FileSystem fs;
    QStringList undecodable;
    std::optional<QString> refusal;
    engine::PackageCheck check(codePage);
    for (size_t step = 0; step < view.files.size(); ++step) {
        const QString name = fileName(base, step);
        if (!fs.FileExists(name)) {
            view.problems << QString::fromLatin1(kMissingFile).arg(name);
            continue;
        }
        // A file that cannot be read to its end leaves nothing of itself in the check either.
        const engine::PackageCheck before = check;
        try {
            db::Recordset rows;
            rows.setCursorLocation(db::adUseClient);
            rows.openFile(name, codePage, db::adOpenForwardOnly);
            FileView file;
            for (int i = 0; i < rows.fieldCount(); ++i) {
                file.columnNames << rows.field(i).name();
                file.columnTypes << adtg::typeName(rows.field(i).column());
            }
            if (step == 0 && !rows.eof())
                for (size_t i = 0; i < kReportColumns.size(); ++i)
                    file.report[i] = currentValue(rows, kReportColumns[i]);
            std::optional<QString> said;
            if (!refusal) said = check.file(step, name, rows);
            // Where nothing was read yet, only the count is left to have: the values are checked
            // as they are stepped over.
            rows.readFieldOnly(0);
            while (!rows.eof()) rows.moveNext();
            file.rows = rows.recordCount();
            file.descriptions = rows.tableGram();
            file.descriptions.rows.clear();
            view.files[step] = std::move(file);
            if (said) refusal = said;
        } catch (const db::SysError& e) {
            check = before;
            undecodable << e.description();
        }
    }
    if (refusal) view.problems << *refusal;
    view.problems << undecodable;
    return view;
}

QByteArray json(const PackageView& view) {
    QByteArray out = "{";
    const FileView& index = indexFile(view);
    for (size_t i = 0; i < kReportColumns.size(); ++i) {
        cli::appendJsonString(out, QLatin1String(kReportColumns[i]));
        out += ':';
        cli::appendJsonValue(out, index.report[i], index.descriptions);
        out += ',';
    }
    out += "\"files\":{";
    for (size_t step = 0; step < view.files.size(); ++step) {
        if (step > 0) out += ',';
        cli::appendJsonString(out, QString(state::kPackageFiles[step].extension));
        out += ':';
        const std::optional<FileView>& file = view.files[step];
        if (!file) {
            out += "null";
            continue;
        }
        out += "{\"rows\":" + QByteArray::number(file->rows) + ",\"columns\":[";
        for (qsizetype i = 0; i < file->columnNames.size(); ++i) {
            if (i > 0) out += ',';
            out += "{\"name\":";
            cli::appendJsonString(out, file->columnNames[i]);
            out += ",\"type\":";
            cli::appendJsonString(out, file->columnTypes[i]);
            out += '}';
        }
        out += "]}";
    }
    out += "},\"problems\":[";
    for (qsizetype i = 0; i < view.problems.size(); ++i) {
        if (i > 0) out += ',';
        cli::appendJsonString(out, view.problems[i]);
    }
    out += "]}\n";
    return out;
}

QString text(const PackageView& view) {
    using Align = cli::TextTable::Align;
    QString out = QStringLiteral("Package %1\n").arg(cli::oneLine(view.base));
    cli::TextTable report({Align::Left, Align::Left});
    const FileView& index = indexFile(view);
    for (size_t i = 0; i < kReportColumns.size(); ++i)
        report.addRow({QLatin1String(kReportColumns[i]),
                       cli::plainValueText(index.report[i], index.descriptions)});
    out += report.render(QStringLiteral("  "));

    for (size_t step = 0; step < view.files.size(); ++step) {
        const state::PackageFile& file = state::kPackageFiles[step];
        const std::optional<FileView>& read = view.files[step];
        out += QStringLiteral("\n%1  %2  ").arg(QString(file.extension), QString(file.table));
        if (!read) {
            out += QStringLiteral("not read\n");
            continue;
        }
        const qint64 count = read->rows;
        out += count == 1 ? QStringLiteral("1 row\n") : QStringLiteral("%1 rows\n").arg(count);
        cli::TextTable columns({Align::Left, Align::Left});
        for (qsizetype i = 0; i < read->columnNames.size(); ++i)
            columns.addRow({read->columnNames[i], read->columnTypes[i]});
        out += columns.render(QStringLiteral("  "));
    }

    if (view.problems.isEmpty()) return out + QStringLiteral("\nNo problems\n");
    out += QStringLiteral("\nProblems\n");
    for (const QString& problem : view.problems)
        out += QStringLiteral("  ") + cli::oneLine(problem) + QLatin1Char('\n');
    return out;
}

}  // namespace

namespace cli {

int runShow(const QStringList& args) {
    VerbArguments arguments(kVerb, kUsage, 1);
    arguments.addFlag("json");
    arguments.addCodePageOption();
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;

    const QString path = arguments.positional().at(0);
    if (path.trimmed().isEmpty())
        return arguments.usageError(QString::fromLatin1(kBlankPath).arg(QLatin1String(kVerb)));
    const QString base = packageBase(path);
    const services::FileSystem fs;
    bool any = false;
    for (size_t step = 0; step < state::kPackageFiles.size(); ++step)
        any = any || fs.FileExists(fileName(base, step));
    if (!any) {
        printError(QString::fromUtf8(kNoPackageFile).arg(QLatin1String(kVerb), base));
        return ExitUsage;
    }

    const PackageView view = look(base, arguments.codePage());
    if (arguments.isSet("json"))
        writeOut(json(view));
    else
        printOut(text(view));
    return ExitDone;
}

}  // namespace cli
