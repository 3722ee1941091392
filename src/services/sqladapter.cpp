/*
 * Lets observer_, when set, see each statement before returning it.
 */
#include "services/sqladapter.h"

namespace services {

QString SqlAdapter::AdaptSql(const QString& sql) const {
    if (observer_) observer_(sql);
    return sql;
}

}  // namespace services
