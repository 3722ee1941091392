// What makes an import reversible: the backup of a definition a replace removes, and the
// journal of import attempts, kept per database in the backup folder.
//
//   BACKUP-ROOT/                    --backup-dir, else the settings' backupDir, else
//                                   backups/ in the program's data folder
//     DATABASE-FOLDER/              the database's identity, readable, and a short hash
//       journal.jsonl               one JSON object per line, one line per attempt
//       TIME-REPORTID-HASH.RDA ...  one package per backup
#pragma once

#include "db/connection.h"
#include "engine/reportrows.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

// ---- the folders ----

// --backup-dir: the backup root from now on; empty for the default again.
void setBackupRoot(const QString& folder);
// The backup root: the one set, else the key backupDir of the settings file the login keeps,
// else backups/ in the program's data folder (QStandardPaths::AppDataLocation).
QString backupRoot();

// Who a database is, for its folder: the canonical absolute path of an SQLite file; user, host
// (localhost and 127.0.0.1 alike), port and database of a server; the connection string of
// ODBC without its secrets.
QString databaseIdentity(const db::Connection& connection);
// The identity as a file name: the characters a file name cannot hold replaced, cut to a
// readable length, followed by "-" and a short hash of the whole identity.
QString databaseFolderName(const QString& identity);
// backupRoot()/databaseFolderName(identity of the connection).
QString databaseFolder(const db::Connection& connection);

// ---- backups ----

// Writes the report's rows in the four tables, exactly as stored, as a new package in
// `folder` (made when missing) named TIME-REPORTID-HASH, and returns that base name (without a
// folder). The files are complete and on disk before it returns. Throws SysError with a
// message that names the folder and the reason.
QString writeBackup(db::Connection& connection, const QString& folder, const QString& reportId,
                    const QDateTime& time);
// The package base of a backup named in a journal of `folder`: only a plain base name of a
// package lying in the folder is taken. Throws SysError when `name` would lead elsewhere or a
// file of the package is missing.
QString backupBase(const QString& folder, const QString& name);

// ---- the journal ----

struct JournalEntry {
    QString id;          // short, unique within the journal
    QDateTime time;      // UTC
    QString database;    // the connection string without its secrets
    QString databaseId;  // databaseIdentity(), to refuse an entry of another database
    QString package;     // the package base; empty for an undo
    std::array<QString, 4> packageSha256;  // of its four files; empty where one is missing
    QString reportId;
    QString nameBefore;  // the report's name in the database before; empty when it was not there
    QString nameAfter;   // and after; empty when it is not there
    QString group;
    QString action;   // create, replace, refuse, fail; undo for an undo
    QString message;  // for refuse and fail: why
    std::optional<QString> renamedTo;
    std::optional<QString> groupFilled;
    QString backup;         // the backup's base name in the database's folder; empty when none
    RowsChecksum checksum;  // the report's rows as the attempt left them
    QString undoOf;         // for an undo: the entry it reversed
    QString batch;          // the batch it belonged to; empty for a single import
    int line = 0;           // where it stands in the journal (from 1), once read
};

// The SHA-256 (hex) of each file of the package at `base`; empty for a file that cannot be read.
std::array<QString, 4> packageChecksums(const QString& base);
// The same, on a thread of its own, for the files the import holds open (`held`, by the
// package's order; nullptr for a file it does not hold, which is read by its name): they are
// read where they lie without moving their position, so the import reads on beside it.
std::future<std::array<QString, 4>> packageChecksumsAside(
    const QString& base, const std::array<std::shared_ptr<QFile>, 4>& held);

// A new entry id: eight hex digits, random.
QString newEntryId();

// One line of JSON, without the line feed; the password of the database is never in it.
QByteArray journalLine(const JournalEntry& entry);

class Journal {
public:
    explicit Journal(QString databaseFolder) : folder_(std::move(databaseFolder)) {}
    const QString& folder() const { return folder_; }
    QString fileName() const;  // folder/journal.jsonl

    // Appends one line and flushes it to disk; makes the folder when missing. Throws SysError.
    void append(const JournalEntry& entry) const;

    struct Contents {
        std::vector<JournalEntry> entries;  // in the order they were written
        QStringList warnings;               // a line that does not parse, named by its number
    };
    // No journal file: no entries. Throws SysError when the file is there but cannot be read.
    Contents read() const;

private:
    QString folder_;
};

}  // namespace engine
