// The entry of libreportpack-verbs.so: the whole command line of reportpack, every verb. The
// program (main.cpp) runs dump and resave itself and loads the module for anything else; the
// module hands the verbs that open windows on to libreportpack-windows.so (windowverbs.h).
#pragma once

// The entry's name, for dlsym().
#define REPORTPACK_VERBS_ENTRY "reportpack_verbs_main"

extern "C" {
// The program's loader of its modules: opens the module file `module`, found as the program
// finds libreportpack-verbs.so, and returns the address of its function `entry`; null after
// printing on stderr why the module did not load. A module's own dlopen() would not do:
// dlopen() searches the RUNPATH of the object that calls it, and only the program has one.
using ReportpackLoadEntry = void*(const char* module, const char* entry);

// Runs the command line `argv` as main() would, before any application object exists, and
// returns the process exit code. `load` loads the windows module when a window verb runs.
using ReportpackVerbsMain = int(int argc, char* argv[], ReportpackLoadEntry* load);
__attribute__((visibility("default"))) ReportpackVerbsMain reportpack_verbs_main;
}
