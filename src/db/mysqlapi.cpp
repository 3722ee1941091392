#include "db/mysqlapi.h"

#include "db/clientlib.h"

namespace db::mysqlapi {

const Functions* loaded() {
    static clientlib::Loaded<Functions> functions;
    return functions.get(REPORTPACK_MYSQL_SONAME, [](auto find, Functions& f) {
#define REPORTPACK_MYSQL_FIND(name) f.name = reinterpret_cast<decltype(&::name)>(find(#name));
        REPORTPACK_MYSQL_FUNCTIONS(REPORTPACK_MYSQL_FIND)
#undef REPORTPACK_MYSQL_FIND
    });
}

}  // namespace db::mysqlapi
