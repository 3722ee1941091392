// The demo archive: the archive schema and a handful of categories and reports, as a new
// SQLite file, for trying the upgrade without an archive system at hand. The SQL is built
// into the program, so an installed program needs no source tree.
#pragma once

#include <QString>

namespace upgrade {

// Creates the demo archive as a new SQLite database at `path`. Throws SysError:
// FileAlreadyExists when something is at `path` already, the driver's or the system's error
// when the file cannot be made or written; a file it began is removed again.
void createDemoArchive(const QString& path);

// The SQL it is made from: the SQLite schema and the demo rows.
QString demoSchemaScript();
QString demoDataScript();

}  // namespace upgrade
