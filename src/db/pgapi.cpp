/*
 * Expands the loader macro once over the header's list of libpq functions.
 */
#include "db/pgapi.h"

namespace db::pgapi {

REPORTPACK_CLIENT_LOADED(REPORTPACK_LIBPQ_FUNCTIONS, REPORTPACK_LIBPQ_SONAME)

}  // namespace db::pgapi
