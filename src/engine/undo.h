// The undo of one journal entry: the report's rows as they are now go, and the rows the entry's
// backup kept come back, exactly as they were stored. An undo is journaled like an import, with a
// backup of what it removed, so that it can be undone in its turn: undoing an undo puts back what
// the undo removed. The same steps serve every entry that changed a report (create, replace and
// undo).
#pragma once

#include "db/connection.h"
#include "engine/journal.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace engine {

// What undoing an entry would do, found without changing anything; or why it cannot be done.
struct UndoPlan {
    std::optional<JournalEntry> entry;  // the entry to undo, once found in the journal
    QString refusal;                    // why it is not undone; empty when it can be
    // The tables (in package order) whose rows are no longer as the entry left them. Unless
    // forced, they refuse the undo.
    QStringList changedTables;
    bool forced = false;                  // changed tables are gone over because force was given
    std::array<qint64, 4> removeRows{};   // the report's rows now, per table in package order
    std::array<qint64, 4> restoreRows{};  // the rows of the backup, per table
    QString backupBase;                   // the backup put back (a full base); empty when none

    bool refused() const { return !refusal.isEmpty(); }
};

// The plan of undoing the entry `entryId` of `journal` on `connection`: the entry must be in the
// journal, be of this database (databaseIdentity), have changed the report (create, replace,
// undo), have a backup that lies in the journal's folder and decodes whole, when it has one, and
// the report must still be as the entry left it (its rowsChecksum), unless `force`. Nothing is
// written. Throws SysError when the journal cannot be read or the database fails.
UndoPlan planUndo(const db::ConnectionPtr& connection, const Journal& journal,
                  const QString& entryId, bool force);

struct UndoResult {
    UndoPlan plan;                      // refused: nothing was done
    std::optional<JournalEntry> entry;  // the undo's own entry, appended to the journal
};

// Undoes the entry, all or nothing, in one transaction that holds the report as an import does:
// the checks of planUndo again, under the lock; a backup of the report's rows (when it has any)
// in the journal's folder; the report's rows deleted from the four tables; the backup's rows
// inserted as they are; the undo's entry appended to the journal; the commit. A refusal changes
// nothing and is told in the plan. A failure rolls everything back, takes away a backup that no
// entry names yet, and is thrown as SysError.
UndoResult undoEntry(const db::ConnectionPtr& connection, const Journal& journal,
                     const QString& entryId, bool force);

}  // namespace engine
