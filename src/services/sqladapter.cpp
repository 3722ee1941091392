#include "services/sqladapter.h"

namespace services {

QString SqlAdapter::AdaptSql(const QString& sql) const {
    return sql;
}

}  // namespace services
