// reportpack demo-db PATH: a new SQLite demo archive to try the upgrade and the transfers on.
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "cli/verbs.h"
#include "db/error.h"
#include "upgrade/demo/demoarchive.h"

#include <optional>

namespace {

constexpr char kUsage[] =
    "Usage: reportpack demo-db PATH\n"
    "\n"
    "Creates the demo archive as a new SQLite database at PATH: the archive tables, five\n"
    "archive categories (archive_description_jh among them) and six reports with their\n"
    "settings, layouts and items. Use it as --db sqlite:PATH. An existing PATH is refused.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help\n";

constexpr char kVerb[] = "demo-db";
constexpr char kCannotCreate[] = "demo-db: %1";  // the reason

}  // namespace

namespace cli {

int runDemoDb(const QStringList& args) {
    VerbArguments arguments(kVerb, kUsage, 1);
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;
    // An empty PATH counts as none.
    const QString path = arguments.positional().at(0);
    if (path.isEmpty())
        return arguments.usageError(
            QString::fromLatin1(text::kWrongArguments).arg(QLatin1String(kVerb)));

    try {
        upgrade::createDemoArchive(path);
    } catch (const db::SysError& e) {
        printError(QString::fromLatin1(kCannotCreate).arg(e.description()));
        return ExitUsage;
    }
    return ExitDone;
}

}  // namespace cli
