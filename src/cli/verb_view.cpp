#include "cli/exit_code.h"
#include "cli/verbs.h"

namespace cli {

int runView(const QStringList&) {
    return ExitUsage;
}

}  // namespace cli
