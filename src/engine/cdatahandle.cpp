#include "engine/cdatahandle.h"

#include "db/error.h"
#include "db/lockwait.h"
#include "services/errorreporter.h"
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

void reportError(const QString& procName, const db::SysError& given) {
    // A lock wait that ran out says so, and for how long it waited.
    const std::optional<db::SysError> busy = db::busyError(given);
    const db::SysError& error = busy ? *busy : given;
    services::ErrorReporter& r = ModMain::gErrReporter();
    r.ProcName(procName);
    r.ModuleName(kModuleName);
    r.ErrDescription(error.description());
    r.ErrNumber(error.number());
    r.ErrSource(error.source());
    r.Report();
}

void reportError(const QString& procName, const std::exception& error) {
    reportError(procName,
                db::SysError(db::errnum::DatabaseError, QString::fromLocal8Bit(error.what())));
}

}  // namespace engine
