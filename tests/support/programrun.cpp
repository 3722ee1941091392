/*
 * Starts programs for tests and waits for them without a time limit. runProgram goes through
 * QProcess and collects exit code and output, while programPeakKb spawns the child itself to read
 * its memory use. programCopy and withoutDisplay prepare a program path and an environment that
 * can be handed to runProgram.
 */
#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; posix_spawn below passes it on, so the child gets
// the test's environment.
extern char** environ;

namespace testsupport {

ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QString& workingDirectory, const QProcessEnvironment& environment) {
    QProcess p;
    if (!workingDirectory.isEmpty()) p.setWorkingDirectory(workingDirectory);
    if (!environment.isEmpty()) p.setProcessEnvironment(environment);
    p.start(program, args);
    const bool finished = p.waitForFinished(-1);
    ProgramRun r;
    // A program that could not be started or that crashed leaves exitCode at its initial -1.
    if (finished && p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

std::optional<qint64> programPeakKb(const QString& program, const QStringList& args) {
    // QProcess reaps its child without the child's own accounting; wait4 gives it.
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& arg : args) words.push_back(arg.toLocal8Bit());
    // argv only points into the bytes that words owns, so words must stay unchanged until the
    // spawn is done. The closing null ends the list.
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program has to be a path.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    // WEXITSTATUS means something only after WIFEXITED, hence the order.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return qint64(usage.ru_maxrss);
}

QString programCopy(const QString& program, const QString& modules, const QString& root) {
    const QFileInfo built(program);
    const QString bin = QDir(root).filePath(QStringLiteral("bin"));
    const QString copy = QDir(bin).filePath(built.fileName());
    // Where the runpath ($ORIGIN/...) finds the modules, seen from the program's folder.
    const QString link =
        QDir::cleanPath(QDir(bin).filePath(QDir(built.absolutePath()).relativeFilePath(modules)));
    // For /b/bin/prog with modules in /b/lib the relative path is ../lib, so the link becomes
    // root/lib. Folders come first because copy and link do not create them; both fail on an
    // existing target, so root should be fresh.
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
        // The first "=" splits, so "A=b=c" sets A to "b=c".
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        environment.insert(assignment.left(eq), assignment.mid(eq + 1));
    }
    return environment;
}

}  // namespace testsupport
