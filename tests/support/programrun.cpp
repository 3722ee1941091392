#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace testsupport {

ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QString& workingDirectory, const QProcessEnvironment& environment) {
    QProcess p;
    if (!workingDirectory.isEmpty()) p.setWorkingDirectory(workingDirectory);
    if (!environment.isEmpty()) p.setProcessEnvironment(environment);
    p.start(program, args);
    const bool finished = p.waitForFinished(-1);
    ProgramRun r;
    if (finished && p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString programCopy(const QString& program, const QString& modules, const QString& root) {
    const QFileInfo built(program);
    const QString bin = QDir(root).filePath(QStringLiteral("bin"));
    const QString copy = QDir(bin).filePath(built.fileName());
    // Where the runpath ($ORIGIN/...) finds the modules, seen from the program's folder.
    const QString link =
        QDir::cleanPath(QDir(bin).filePath(QDir(built.absolutePath()).relativeFilePath(modules)));
    if (!QDir().mkpath(bin) || !QDir().mkpath(QFileInfo(link).path()) ||
        !QFile::copy(program, copy) || !QFile::link(modules, link))
        return QString();
    return copy;
}

QProcessEnvironment withoutDisplay(const QStringList& set) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    for (const QString& assignment : set) {
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        environment.insert(assignment.left(eq), assignment.mid(eq + 1));
    }
    return environment;
}

}  // namespace testsupport
