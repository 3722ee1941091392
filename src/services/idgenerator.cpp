/*
 * Makes report ids from random UUIDs, without braces or hyphens.
 */
#include "services/idgenerator.h"

#include <QUuid>

namespace services {

QString IdGenerator::NewId(QString& /*unused*/) const {
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

}  // namespace services
