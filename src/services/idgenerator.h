// Ids for reports exported as new reports.
#pragma once

#include <QString>

namespace services {

class IdGenerator {
public:
    // 32 upper-case hex digits of a random (version 4) UUID: unique by its randomness, and it
    // fits every report_id column of the archive schema. The argument is not used.
    QString NewId(QString& unused) const;
};

}  // namespace services
