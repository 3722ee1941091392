#include "db/pgapi.h"

#include "db/clientlib.h"

namespace db::pgapi {

const Functions* loaded() {
    static clientlib::Loaded<Functions> functions;
    return functions.get(REPORTPACK_LIBPQ_SONAME, [](auto find, Functions& f) {
#define REPORTPACK_LIBPQ_FIND(name) f.name = reinterpret_cast<decltype(&::name)>(find(#name));
        REPORTPACK_LIBPQ_FUNCTIONS(REPORTPACK_LIBPQ_FIND)
#undef REPORTPACK_LIBPQ_FIND
    });
}

}  // namespace db::pgapi
