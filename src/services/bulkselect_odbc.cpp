/*
 * Offers no bulk reading for ODBC: it declines each select without calling the describe callback.
 */
#include "services/bulkselect_backends.h"

namespace services::bulkselect {

std::optional<std::vector<adtg::Row>> selectOdbc(Connection&, const QString&, const QString&,
                                                     const DescribeColumns&) {
    return std::nullopt;
}

}  // namespace services::bulkselect
