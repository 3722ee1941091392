// reportpack list --db CONN [--group GROUP] [--json]: what a database holds before anything is
// moved: its archive categories, and each report with the rows it has in the four report
// tables. Nothing is written.
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/json_dump.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/texttable.h"
#include "cli/verbs.h"
#include "db/error.h"
#include "db/lockwait.h"
#include "db/recordset.h"
#include "db/sqladapter.h"
#include "db/sqltext.h"
#include "state/modmain.h"
#include "state/package.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Reads the whole listing from the database first and prints it afterwards, as aligned tables or
// as one line of JSON. runList parses the arguments, opens a session and calls read, which fills a
// Listing from one select for the categories, one for the reports and one grouped count per
// package table. Values are turned into text through the recordset they came from, so the Listing
// owns those recordsets too. read also settles the order, so json and text walk the same sorted
// vectors and need no database.
constexpr char kVerb[] = "list";
constexpr char kUsage[] =
    "Usage: reportpack list --db CONN [--group GROUP] [--json] [--wait SECONDS]\n"
    "\n"
    "Lists the archive categories of the database CONN and its reports: each report's id,\n"
    "name, type and group and the rows it has in report_index, report_info, report_format\n"
    "and report_data, by group, then name, then id. The database is not changed.\n"
    "\n"
    "Options:\n"
    "  --db CONN      the database: sqlite:PATH, postgresql://[user@]host[:port]/dbname,\n"
    "                 mysql://[user@]host[:port]/dbname (mariadb:// too) or\n"
    "                 odbc:ODBC-CONNECTION-STRING (a password comes from PGPASSWORD,\n"
    "                 ~/.pgpass, MYSQL_PWD, ~/.my.cnf or an ODBC data source (DSN), never from\n"
    "                 the arguments: a CONN that holds one is refused)\n"
    "  --group GROUP  only the reports of this report group (the table name of an archive\n"
    "                 category, or statistics), as it is given\n"
    "  --json         one line of JSON on standard output instead of the tables:\n"
    "                 {\"categories\": [{\"table\", \"name\"}], \"reports\": [{\"report_id\",\n"
    "                 \"report_name\", \"report_type\", \"report_group_id\", \"rows\":\n"
    "                 {\"report_index\", \"report_info\", \"report_format\", \"report_data\"}}]}\n"
    "  --wait SECONDS the longest wait for a database another session holds (default 15);\n"
    "                 then the listing stops (exit 3)\n"
    "  -h, --help     show this help\n";

// %1 the verb, %2 the database's text.
constexpr char kReadFailed[] = "%1: %2";

// The rows of one select, kept with the recordset that holds their text.
class Selected {
public:
    // The cursor location is set before open, which fetches under it. A client-side cursor keeps
    // the rows in this process, and runList relies on that when it closes the session before
    // printing. The statement passes through AdaptSql, so the selects below are written in one
    // form for the different back ends.
    Selected(const QString& sql, const db::ConnectionPtr& connection) {
        rows_.setCursorLocation(db::adUseClient);
        rows_.open(ModMain::gSqlAdapter().AdaptSql(sql), connection);
    }
    db::Recordset& rows() { return rows_; }
    const adtg::TableGram& gram() const { return rows_.tableGram(); }
    // Uses the description of this select's own recordset, so a value belongs with the Selected it
    // was read from: report values go to reportSource, category values to categorySource.
    QString text(const adtg::Value& value) const { return cli::plainValueText(value, gram()); }

private:
    db::Recordset rows_;
};

struct Category {
    adtg::Value table;
    adtg::Value name;
};

struct Report {
    adtg::Value id;
    adtg::Value name;
    adtg::Value type;
    adtg::Value group;
    // Indexed like state::kPackageFiles. The counts start at 0, because read builds a Report from
    // its four values alone and counts later.
    std::array<qint64, 4> rows{};  // in package order: report_index ... report_data
};

// What the database holds, read in full before anything is printed.
struct Listing {
    // Held by pointer, so that a Selected stays where it is when the Listing is returned or moved.
    std::unique_ptr<Selected> categorySource;
    std::unique_ptr<Selected> reportSource;
    std::vector<Category> categories;
    std::vector<Report> reports;
};

// " where report_id in (the reports of GROUP)", or nothing for every report.
QString ofGroup(const std::optional<QString>& group) {
    // An unset group means no filter; a group given as empty text still filters.
    if (!group) return QString();
    // The group is looked up in report_index, so the same condition serves the four tables through
    // report_id alone. For group g1, the count on report_data covers the rows whose report_id
    // stands in report_index under g1.
    return QStringLiteral(
               " where report_id in (select report_id from report_index where report_group_id = ") +
           db::sqlLiteral(*group) + QLatin1Char(')');
}

// Throws SysError.
Listing read(const db::ConnectionPtr& connection, const std::optional<QString>& group) {
    Listing l;
    l.categorySource = std::make_unique<Selected>(
        QStringLiteral("select e_table_name, e_entity_name from class_entity_relation"),
        connection);
    // The field positions follow the column order of the select above and the member order of
    // Category, so the three change together.
    for (db::Recordset& rs = l.categorySource->rows(); !rs.eof(); rs.moveNext())
        l.categories.push_back({rs.field(0).value(), rs.field(1).value()});

    QString reportSql = QStringLiteral(
        "select report_id, report_name, report_type, report_group_id from report_index");
    if (group) reportSql += QStringLiteral(" where report_group_id = ") + db::sqlLiteral(*group);
    l.reportSource = std::make_unique<Selected>(reportSql, connection);
    for (db::Recordset& rs = l.reportSource->rows(); !rs.eof(); rs.moveNext())
        l.reports.push_back(
            {rs.field(0).value(), rs.field(1).value(), rs.field(2).value(), rs.field(3).value()});

    // One count per table and report; the ids are matched as the database gives them.
    for (size_t t = 0; t < state::kPackageFiles.size(); ++t) {
        Selected counts(QStringLiteral("select report_id, count(*) as row_count from ") +
                            QString(state::kPackageFiles[t].table) + ofGroup(group) +
                            QStringLiteral(" group by report_id"),
                        connection);
        // Keyed by the id's text, because these ids come from another recordset than the reports'
        // and each side is rendered with its own description. A null id is left out, as its text
        // would be that of an empty id.
        QHash<QString, qint64> byId;
        for (db::Recordset& rs = counts.rows(); !rs.eof(); rs.moveNext())
            if (!rs.field(0).value().isNull())
                byId.insert(counts.text(rs.field(0).value()),
                            counts.text(rs.field(1).value()).toLongLong());
        // An id with no rows in this table is missing from the map, and value() then gives 0. An
        // id found here but not in report_index adds no report. Where report_index holds id 7
        // twice, both entries get the same total, rows[0] = 2.
        for (Report& r : l.reports) r.rows[t] = byId.value(l.reportSource->text(r.id));
    }

    // In the program's own order, the same on every back end whatever its collation: by
    // character code, a null as empty text.
    const Selected& cs = *l.categorySource;
    std::stable_sort(l.categories.begin(), l.categories.end(),
                     [&cs](const Category& a, const Category& b) {
                         // The table name decides and the entity name breaks ties; entries equal
                         // in both stay as the select gave them.
                         return std::pair(cs.text(a.table), cs.text(a.name)) <
                                std::pair(cs.text(b.table), cs.text(b.name));
                     });
    const Selected& rs = *l.reportSource;
    // Ids are compared as text, so within one group and name the id 10 comes before 9.
    std::stable_sort(l.reports.begin(), l.reports.end(), [&rs](const Report& a, const Report& b) {
        return std::tuple(rs.text(a.group), rs.text(a.name), rs.text(a.id)) <
               std::tuple(rs.text(b.group), rs.text(b.name), rs.text(b.id));
    });
    return l;
}

// A comma goes before an entry unless it is the first, so an empty listing gives
// {"categories":[],"reports":[]}. Values are passed on raw with their description, not as the text
// the tables show.
QByteArray json(const Listing& l) {
    QByteArray out = "{\"categories\":[";
    const adtg::TableGram& cg = l.categorySource->gram();
    for (size_t i = 0; i < l.categories.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"table\":";
        cli::appendJsonValue(out, l.categories[i].table, cg);
        out += ",\"name\":";
        cli::appendJsonValue(out, l.categories[i].name, cg);
        out += '}';
    }
    out += "],\"reports\":[";
    const adtg::TableGram& rg = l.reportSource->gram();
    for (size_t i = 0; i < l.reports.size(); ++i) {
        const Report& r = l.reports[i];
        if (i > 0) out += ',';
        out += "{\"report_id\":";
        cli::appendJsonValue(out, r.id, rg);
        out += ",\"report_name\":";
        cli::appendJsonValue(out, r.name, rg);
        out += ",\"report_type\":";
        cli::appendJsonValue(out, r.type, rg);
        out += ",\"report_group_id\":";
        cli::appendJsonValue(out, r.group, rg);
        out += ",\"rows\":{";
        for (size_t t = 0; t < state::kPackageFiles.size(); ++t) {
            if (t > 0) out += ',';
            cli::appendJsonString(out, QString(state::kPackageFiles[t].table));
            // A char plus a QByteArray joins text here, it is no arithmetic: 12 rows in
            // report_data give "report_data":12, a number without quotes.
            out += ':' + QByteArray::number(r.rows[t]);
        }
        out += "}}";
    }
    out += "]}\n";
    return out;
}

QString text(const Listing& l) {
    using Align = cli::TextTable::Align;
    QString out = QStringLiteral("Categories\n");
    cli::TextTable categories({Align::Left, Align::Left});
    categories.addRow({QStringLiteral("TABLE"), QStringLiteral("NAME")});
    for (const Category& c : l.categories)
        categories.addRow({l.categorySource->text(c.table), l.categorySource->text(c.name)});
    // The TextTable already holds its heading row, so emptiness is judged by the listing.
    out += l.categories.empty() ? QStringLiteral("  (none)\n")
                                : categories.render(QStringLiteral("  "));

    out += QStringLiteral("\nReports\n");
    cli::TextTable reports({Align::Left, Align::Left, Align::Right, Align::Left, Align::Right,
                            Align::Right, Align::Right, Align::Right});
    reports.addRow({QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("TYPE"),
                    QStringLiteral("GROUP"), QStringLiteral("INDEX"), QStringLiteral("INFO"),
                    QStringLiteral("FORMAT"), QStringLiteral("DATA")});
    const Selected& rs = *l.reportSource;
    // The four counts are taken by position under fixed headings, so a new order in kPackageFiles
    // has to be followed here.
    for (const Report& r : l.reports)
        reports.addRow({rs.text(r.id), rs.text(r.name), rs.text(r.type), rs.text(r.group),
                        QString::number(r.rows[0]), QString::number(r.rows[1]),
                        QString::number(r.rows[2]), QString::number(r.rows[3])});
    out += l.reports.empty() ? QStringLiteral("  (none)\n") : reports.render(QStringLiteral("  "));
    return out;
}

}  // namespace

namespace cli {

int runList(const QStringList& args) {
    VerbArguments arguments(kVerb, kUsage);
    arguments.addValueOption("db", "CONN", VerbArguments::Need::Required);
    arguments.addValueOption("group", "GROUP");
    arguments.addFlag("json");
    arguments.addWaitOption();
    // A value from parse ends the verb here, before a connection is opened.
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;

    db::setLockWaitSeconds(arguments.waitSeconds());
    VerbSession session(kVerb);
    if (const std::optional<int> exitCode = session.open(arguments.value("db"))) return *exitCode;

    std::optional<QString> group;
    if (arguments.isSet("group")) group = arguments.value("group");
    Listing listing;
    try {
        listing = read(session.connection(), group);
    } catch (const db::SysError& e) {
        // When busyError recognises the failure as a database held by another session, its
        // description is told in place of the raw database text.
        const std::optional<db::SysError> busy = db::busyError(e);
        printError(QString::fromLatin1(kReadFailed)
                       .arg(QLatin1String(kVerb), busy ? busy->description() : e.description()));
        session.close();
        return ExitRunError;
    }
    // The listing is complete by now, so a slow reader of standard output does not keep the
    // connection open.
    session.close();
    if (arguments.isSet("json"))
        writeOut(json(listing));
    else
        printOut(text(listing));
    return ExitDone;
}

}  // namespace cli
