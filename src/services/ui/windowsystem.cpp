#include "services/ui/windowsystem.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace services {

namespace {

// Qt reports a platform plugin that does not start as a fatal message and then aborts; a
// handler that ends the process itself is the one way out before the abort.
[[noreturn]] void endStart(int code) {
    std::fflush(stderr);
    std::_Exit(code);
}

const char* programName = "";
QtMessageHandler handlerBefore = nullptr;

void failedStartHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (handlerBefore) handlerBefore(type, context, text);
        return;
    }
    std::fprintf(stderr, "%s: no display: the window system did not start\n", programName);
    endStart(2);
}

}  // namespace

bool installQtTranslation(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

bool windowSystemStarts(int argc, char** argv) {
    // Nothing buffered may be written twice, by the child as well.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return true;  // no way to try first: the start itself tells
    if (child == 0) {
        // The child says nothing: a failed start is the parent's to tell.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        // Nor does it register with the desktop's session manager for the moment it lives.
        ::unsetenv("SESSION_MANAGER");
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            if (type == QtFatalMsg) ::_exit(1);
        });
        QGuiApplication probe(argc, argv);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return true;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<QApplication> startWindowSystem(int& argc, char** argv) {
    if (!windowSystemStarts(argc, argv)) return nullptr;
    const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    programName = slash ? slash + 1 : argc > 0 ? argv[0] : "";
    handlerBefore = qInstallMessageHandler(failedStartHandler);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(handlerBefore);
    installQtTranslation(*app);
    return app;
}

}  // namespace services
