// The entry of libreportpack-windows.so: the verbs that open windows (export-dialog,
// import-dialog, view), with the window system they start. The verbs module (allverbs.cpp)
// loads it only for them, so that every other verb starts without the loader mapping Qt
// Widgets, Qt Gui and the libraries of the window system.
#pragma once

// The entry's name, for dlsym().
#define REPORTPACK_WINDOWS_ENTRY "reportpack_windows_main"

extern "C" {
// Runs the command line `argv` of a window verb (the verb at argv[1]) and returns the process
// exit code. Called before any application object exists, it starts the window system, or
// without a display a QCoreApplication, on which the verb still reads its arguments (--help)
// and then says that it has no display. Called with an application object (`help VERB`,
// forwarded as `VERB --help`), it uses that one.
using ReportpackWindowsMain = int(int argc, char* argv[]);
__attribute__((visibility("default"))) ReportpackWindowsMain reportpack_windows_main;
}
