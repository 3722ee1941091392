// The exit codes every verb of reportpack answers with, and the program itself. Each verb's
// help ends with them (text::kExitStatus) and the README shows the same table.
#pragma once

namespace cli {

enum ExitCode : int {
    ExitDone = 0,      // the task was carried out
    ExitRefused = 1,   // a check or an answer stopped it, no error reported
    ExitUsage = 2,     // bad arguments, unreadable input, no connection or no display, found
                       // before anything ran
    ExitRunError = 3,  // an error was reported while the task ran, whether it then stopped
                       // as refused or not
};

}  // namespace cli
