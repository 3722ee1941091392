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
#include <memory>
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

struct PackageView {
    QString base;
    // Per file, in package order: its rows when it was read.
    std::array<std::unique_ptr<db::Recordset>, 4> files;
    // The report's columns in the first row of the index file; null where there is none.
    std::array<adtg::Value, 4> report;
    QStringList problems;
};

QString fileName(const QString& base, size_t step) {
    return base + QString(state::kPackageFiles[step].extension);
}

// The value of the first column named `name` (blanks around it and letter case aside, as the
// import finds report_id) in the first row, or null.
adtg::Value firstRowValue(db::Recordset& rows, const char* name) {
    if (rows.recordCount() == 0) return adtg::Value();
    rows.moveFirst();
    for (int i = 0; i < rows.fieldCount(); ++i)
        if (state::blankTrimmed(rows.field(i).name()).toLower() == QLatin1String(name))
            return rows.field(i).value();
    return adtg::Value();
}

// The problems in the order the import meets them: missing files first (it does not begin
// without all four), then the refusal of the whole-package check, then the files it cannot
// decode (their table import fails).
PackageView look(const QString& base, int codePage) {
    PackageView view;
    view.base = base;
    const services::FileSystem fs;
    QStringList undecodable;
    for (size_t step = 0; step < view.files.size(); ++step) {
        const QString name = fileName(base, step);
        if (!fs.FileExists(name)) {
            view.problems << QString::fromLatin1(kMissingFile).arg(name);
            continue;
        }
        auto rows = std::make_unique<db::Recordset>();
        rows->setCursorLocation(db::adUseClient);
        try {
            rows->openFile(name, codePage);
        } catch (const db::SysError& e) {
            undecodable << e.description();
            continue;
        }
        view.files[step] = std::move(rows);
    }
    if (view.files[0])
        for (size_t i = 0; i < kReportColumns.size(); ++i)
            view.report[i] = firstRowValue(*view.files[0], kReportColumns[i]);

    engine::PackageCheck check(codePage);
    for (size_t step = 0; step < view.files.size(); ++step) {
        if (!view.files[step]) continue;
        if (const std::optional<QString> refusal =
                check.file(step, fileName(base, step), *view.files[step])) {
            view.problems << *refusal;
            break;
        }
    }
    view.problems << undecodable;
    return view;
}

QByteArray json(const PackageView& view) {
    QByteArray out = "{";
    const adtg::TableGram noGram;
    const adtg::TableGram& index = view.files[0] ? view.files[0]->tableGram() : noGram;
    for (size_t i = 0; i < kReportColumns.size(); ++i) {
        cli::appendJsonString(out, QLatin1String(kReportColumns[i]));
        out += ':';
        cli::appendJsonValue(out, view.report[i], index);
        out += ',';
    }
    out += "\"files\":{";
    for (size_t step = 0; step < view.files.size(); ++step) {
        if (step > 0) out += ',';
        cli::appendJsonString(out, QString(state::kPackageFiles[step].extension));
        out += ':';
        db::Recordset* rows = view.files[step].get();
        if (!rows) {
            out += "null";
            continue;
        }
        out += "{\"rows\":" + QByteArray::number(rows->recordCount()) + ",\"columns\":[";
        for (int i = 0; i < rows->fieldCount(); ++i) {
            if (i > 0) out += ',';
            out += "{\"name\":";
            cli::appendJsonString(out, rows->field(i).name());
            out += ",\"type\":";
            cli::appendJsonString(out, adtg::typeName(rows->field(i).column()));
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
    const adtg::TableGram noGram;
    const adtg::TableGram& index = view.files[0] ? view.files[0]->tableGram() : noGram;
    for (size_t i = 0; i < kReportColumns.size(); ++i)
        report.addRow(
            {QLatin1String(kReportColumns[i]), cli::plainValueText(view.report[i], index)});
    out += report.render(QStringLiteral("  "));

    for (size_t step = 0; step < view.files.size(); ++step) {
        const state::PackageFile& file = state::kPackageFiles[step];
        db::Recordset* rows = view.files[step].get();
        out += QStringLiteral("\n%1  %2  ").arg(QString(file.extension), QString(file.table));
        if (!rows) {
            out += QStringLiteral("not read\n");
            continue;
        }
        const qint64 count = rows->recordCount();
        out += count == 1 ? QStringLiteral("1 row\n") : QStringLiteral("%1 rows\n").arg(count);
        cli::TextTable columns({Align::Left, Align::Left});
        for (int i = 0; i < rows->fieldCount(); ++i)
            columns.addRow({rows->field(i).name(), adtg::typeName(rows->field(i).column())});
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
