#include "state/modmain.h"

#include "services/errorreporter.h"
#include "services/idgenerator.h"
#include "services/sqladapter.h"

namespace ModMain {

services::SqlAdapter& gSqlAdapter() {
    static services::SqlAdapter instance;
    return instance;
}

services::IdGenerator& gIdGenerator() {
    static services::IdGenerator instance;
    return instance;
}

services::ErrorReporter& gErrReporter() {
    static services::ErrorReporter instance;
    return instance;
}

}  // namespace ModMain
