// The folder that holds the program's executable file, as the engine builds the fixed package
// path from it: native separators, no trailing separator. Tests point it elsewhere.
#pragma once

#include <QString>

namespace services {

class ProgramFolder {
public:
    // The override when one is set, else QCoreApplication::applicationDirPath().
    static QString path();
    // An empty folder removes the override.
    static void setOverride(const QString& folder);

private:
    static QString normalized(const QString& folder);
};

}  // namespace services
