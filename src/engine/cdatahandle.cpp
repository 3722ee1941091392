#include "engine/cdatahandle.h"

#include "services/error.h"
#include "services/errorreporter.h"
#include "services/lockwait.h"
#include "state/modmain.h"

#include <QDir>

CDataHandle& ModMain::gDataHandle() {
    static CDataHandle handle;
    return handle;
}

QChar CDataHandle::defaultSeparator() {
    return QDir::separator();
}

namespace engine {

void reportError(const QString& procName, const services::SysError& given) {
    // A lock wait that ran out says so, and for how long it waited.
    const std::optional<services::SysError> busy = services::busyError(given);
    const services::SysError& error = busy ? *busy : given;
    services::ErrorReporter& r = ModMain::gErrReporter();
    r.ProcName(procName);
    r.ModuleName(kModuleName);
    r.ErrDescription(error.description());
    r.ErrNumber(error.number());
    r.ErrSource(error.source());
    r.Report();
}

void reportError(const QString& procName, const std::exception& error) {
    reportError(procName, services::SysError(services::errnum::DatabaseError,
                                             QString::fromLocal8Bit(error.what())));
}

}  // namespace engine
