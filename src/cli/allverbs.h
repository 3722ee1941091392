// The entry of libreportpack-verbs.so: the whole command line of reportpack, every verb. The
// program (main.cpp) runs dump and resave itself and loads the module for anything else.
#pragma once

// The entry's name, for dlsym().
#define REPORTPACK_VERBS_ENTRY "reportpack_verbs_main"

extern "C" {
// Runs the command line `argv` as main() would, before any application object exists, and
// returns the process exit code.
using ReportpackVerbsMain = int(int argc, char* argv[]);
__attribute__((visibility("default"))) ReportpackVerbsMain reportpack_verbs_main;
}
