// reportpack demo-db PATH: a new SQLite demo archive to try the upgrade and the transfers on.
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "services/error.h"
#include "upgrade/demo/demoarchive.h"

#include <QCommandLineParser>

namespace {

constexpr char kUsage[] =
    "Usage: reportpack demo-db PATH\n"
    "\n"
    "Creates the demo archive as a new SQLite database at PATH: the archive tables, five\n"
    "archive categories (archive_description_jh among them) and six reports with their\n"
    "settings, layouts and items. Use it as --db sqlite:PATH. An existing PATH is refused.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 created; 2 bad arguments, PATH exists or cannot be written.\n";

constexpr char kVerb[] = "demo-db";
constexpr char kWrongArguments[] = "demo-db: wrong number of arguments";
constexpr char kCannotCreate[] = "demo-db: %1";  // the reason

int usageError(const QString& message) {
    cli::printError(message);
    cli::printErr(QString::fromUtf8(kUsage));
    return cli::ExitUsage;
}

}  // namespace

namespace cli {

int runDemoDb(const QStringList& args) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(help);
    if (!parser.parse(args))
        return usageError(QLatin1String(kVerb) + QLatin1String(": ") + parser.errorText());
    if (parser.isSet(help)) {
        printOut(QString::fromUtf8(kUsage));
        return ExitDone;
    }
    if (parser.positionalArguments().size() != 1 || parser.positionalArguments().at(0).isEmpty())
        return usageError(QString::fromLatin1(kWrongArguments));

    try {
        upgrade::createDemoArchive(parser.positionalArguments().at(0));
    } catch (const services::SysError& e) {
        printError(QString::fromLatin1(kCannotCreate).arg(e.description()));
        return ExitUsage;
    }
    return ExitDone;
}

}  // namespace cli
