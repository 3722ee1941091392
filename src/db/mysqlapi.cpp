/*
 * Defines the client library lookup that handle() checks through loaded().
 */
#include "db/mysqlapi.h"

namespace db::mysqlapi {

REPORTPACK_CLIENT_LOADED(REPORTPACK_MYSQL_FUNCTIONS, REPORTPACK_MYSQL_SONAME)

}  // namespace db::mysqlapi
