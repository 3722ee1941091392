// A program run as its users run it: its exit code and what it printed, for the tests that
// drive the real binaries.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

struct ProgramRun {
    int exitCode = -1;  // -1: it did not end normally
    QString out;
    QString err;
};

// Runs `program` to its end, in `workingDirectory` when one is given, with `environment` when
// it is not empty (else the test's own).
ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QString& workingDirectory = QString(),
                      const QProcessEnvironment& environment = QProcessEnvironment());

// Runs `program` to its end, what it prints thrown away, and gives the most memory it held
// (its peak resident set, in kB, as the kernel counted it for that one process); nothing when
// it could not be started or did not exit 0. A peak below the caller's own reads as the
// caller's: the kernel carries the high-water mark of the process that starts a program over
// into it.
std::optional<qint64> programPeakKb(const QString& program, const QStringList& args);

// A copy of the built `program` under `root`, laid out as an install is: the program in
// root/bin, and a link to `modules` (the folder of the program's modules) where the program's
// runpath looks for them from there. Gives the copy's path, empty where it cannot be made.
QString programCopy(const QString& program, const QString& modules, const QString& root);

// The process environment of a machine without a display: no X11 or Wayland display, and no
// Qt platform chosen; each "NAME=VALUE" of `set` is then added.
QProcessEnvironment withoutDisplay(const QStringList& set = {});

}  // namespace testsupport
