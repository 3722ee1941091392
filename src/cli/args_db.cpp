// The parts of VerbArguments that name the data layer and the engine, linked only with the
// verbs that use a database.
#include "cli/args.h"

#include "db/connectionstring.h"
#include "engine/journal.h"

namespace cli {

VerbArguments::VerbArguments(const char* verb, const char* usage)
    : VerbArguments(verb, usage, std::nullopt) {
    // An argument such a verb does not take may be a connection string given without its --db.
    shownArgument_ = &db::redactSecrets;
}

void VerbArguments::addBackupDirOption() {
    parser_.addOption(backupDirOption_);
    setBackupRoot_ = &engine::setBackupRoot;
}

}  // namespace cli
