// How the engine deals with failures: the steps and tests of a check that goes on after a
// failure, and the one error report.
#pragma once

#include <QString>

#include <exception>
#include <utility>

namespace engine {

// One step of a check that goes on after a failure: the failure is dropped and the next step
// runs.
template <class Step>
void continueOnError(Step&& step) {
    try {
        std::forward<Step>(step)();
    } catch (const std::exception&) {
    }
}

// The test of a condition under the same rule: a test that fails enters the condition's block.
template <class Test>
bool conditionOnError(Test&& test) {
    try {
        return std::forward<Test>(test)();
    } catch (const std::exception&) {
        return true;
    }
}

// The error-report sequence: ProcName, ModuleName, ErrDescription, ErrNumber, ErrSource,
// Report, in this order, on ModMain::gErrReporter(). A SysError is reported with its own
// number and source (a lock wait that ran out as the busy error); any other standard exception
// as a database error with its what() text. Anything else is no failure the engine reports: it
// leaves this function as it came in, so that
//     catch (...) { engine::reportError(procedure, std::current_exception()); }
// catches only what the report knows and lets the rest go on. A null pointer reports nothing.
void reportError(const QString& procedure, std::exception_ptr error);

}  // namespace engine
