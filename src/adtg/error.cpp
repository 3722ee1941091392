/*
 * Renders an error as text; offset 0 counts as a real position.
 */
#include "adtg/error.h"

namespace adtg {

QString Error::toString() const {
    if (offset < 0) return message;
    return QStringLiteral("%1 (at byte %2)").arg(message).arg(offset);
}

}  // namespace adtg
