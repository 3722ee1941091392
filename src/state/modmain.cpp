/*
 * Keeps each shared object as a local static of its accessor, so static initialisers in other
 * files can call it whatever the link order.
 */
#include "state/modmain.h"

#include "db/sqladapter.h"
#include "services/errorreporter.h"
#include "services/idgenerator.h"

namespace ModMain {

db::SqlAdapter& gSqlAdapter() {
    static db::SqlAdapter instance;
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
