// The start of a program with windows: the window system, and Qt's own texts (the standard
// buttons, the file dialog) in Simplified Chinese like the programs' own.
#pragma once

#include <memory>

class QApplication;
class QCoreApplication;

namespace services {

// Installs Qt's own Simplified Chinese texts, qtbase_zh_CN.qm from Qt's translations folder
// (Debian: qt6-translations-l10n), for as long as the application lives. False when the file
// is not there or does not load; Qt's texts then stay English.
bool installQtTranslation(QCoreApplication& app);

// Whether a window system starts for these arguments (-platform) and this environment
// (QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY): a child process starts one and ends at once.
// Qt ends a program whose platform plugin does not start, so only another process can try.
bool windowSystemStarts(int argc, char** argv);

// The application of a program with windows, Qt's Chinese texts installed; null when no window
// system starts, with nothing started or printed, so that the program can say why and end.
// Should the start still fail (the display went away since it was tried), the program ends
// with exit code 2 and one line on stderr, never with abort().
std::unique_ptr<QApplication> startWindowSystem(int& argc, char** argv);

}  // namespace services
