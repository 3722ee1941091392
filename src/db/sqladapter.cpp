#include "db/sqladapter.h"

namespace db {

QString SqlAdapter::AdaptSql(const QString& sql) const {
    if (observer_) observer_(sql);
    return sql;
}

}  // namespace db
