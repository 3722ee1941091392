/*
 * Turns a caught exception into one error report: reportError rethrows it to learn its type, and
 * report hands the resulting SysError to the shared reporter.
 */
#include "engine/onerror.h"

#include "db/error.h"
#include "db/lockwait.h"
#include "engine/cdatahandle.h"
#include "services/errorreporter.h"
#include "state/modmain.h"

#include <optional>

namespace engine {

namespace {

void report(const QString& procedure, const db::SysError& given) {
    // A lock wait that ran out says so, and for how long it waited.
    const std::optional<db::SysError> busy = db::busyError(given);
    // Refers either to the local busy error or to the caller's error without a copy; both outlive
    // the calls below.
    const db::SysError& error = busy ? *busy : given;
    services::ErrorReporter& r = ModMain::gErrReporter();
    r.ProcName(procedure);
    r.ModuleName(kModuleName);
    r.ErrDescription(error.description());
    r.ErrNumber(error.number());
    r.ErrSource(error.source());
    r.Report();
}

}  // namespace

void reportError(const QString& procedure, std::exception_ptr error) {
    // Rethrowing a null pointer is undefined behaviour, so this test must stay ahead of the
    // rethrow.
    if (!error) return;
    try {
        std::rethrow_exception(std::move(error));
    } catch (const db::SysError& e) {
        report(procedure, e);
    } catch (const std::exception& e) {
        report(procedure,
               db::SysError(db::errnum::DatabaseError, QString::fromLocal8Bit(e.what())));
    }
}

}  // namespace engine
