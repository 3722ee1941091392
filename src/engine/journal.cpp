/*
 * Turns a database connection into a stable folder name, keeps a report's rows there as a
 * four-file package, and logs each attempt as a line of JSON. The folder comes from
 * databaseIdentity through databaseFolderName, under the root that backupRoot picks, so a root set
 * by setBackupRoot must be in place before the first lookup. The name writeBackup returns fits the
 * backup field of a JournalEntry, and backupBase later turns it back into a path after checking
 * it. The order of state::kPackageFiles ties the checksum arrays to extensions and tables, on
 * writing and on reading alike.
 */
#include "engine/journal.h"

#include "engine/sha256.h"

#include "db/connectionstring.h"
#include "db/error.h"
#include "db/recordset.h"
#include "db/sqltext.h"
#include "services/filesystem.h"
#include "services/loginservice.h"
#include "state/package.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace engine {

namespace {

// Empty means not set, and backupRoot then goes on to the settings. A value here wins over them
// and is returned as given, without being made absolute.
QString gBackupRoot;

constexpr char kJournalFile[] = "journal.jsonl";
constexpr char kBackupsFolder[] = "backups";
constexpr char kSettingsKey[] = "backupDir";
constexpr qsizetype kReadableLength = 80;
constexpr qsizetype kReadableIdLength = 40;

// Two hex digits stand for one byte of the digest, so 10 digits keep 40 bits of it.
QString shortHash(const QString& text, int hexDigits) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256)
                                   .toHex()
                                   .left(hexDigits));
}

// Text as a part of a file name: what a file name cannot hold, white space and runs of them
// as one "_", no dot or "_" at either end, cut to `length` characters.
QString fileNamePart(const QString& text, qsizetype length) {
    // The trailing + takes a whole run as one match: "sqlite:/data/my db.sqlite" becomes
    // "sqlite_data_my_db.sqlite", with ":/" giving a single "_".
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\s\\x00-\\x1f\\x7f]+"));
    QString part = text;
    part.replace(unsafe, QStringLiteral("_"));
    // The cut comes before the trimming, so a dot or "_" that the cut leaves at the end is removed
    // too. The result can therefore be shorter than `length`.
    part = part.left(length);
    while (!part.isEmpty() &&
           (part.front() == QLatin1Char('_') || part.front() == QLatin1Char('.')))
        part.remove(0, 1);
    while (!part.isEmpty() && (part.back() == QLatin1Char('_') || part.back() == QLatin1Char('.')))
        part.chop(1);
    // Text made up only of unsafe characters or dots trims to nothing; "_" keeps the part from
    // being empty.
    return part.isEmpty() ? QStringLiteral("_") : part;
}

// Reads in pieces of 1 MiB, so the size of the file does not matter for memory. Empty text means
// that opening or reading failed; an empty file still gives the 64 digits of a hash over no bytes.
QString sha256Of(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    Sha256 hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = f.read(buffer.data(), buffer.size());
        if (got < 0) return QString();
        if (got == 0) break;
        hash.add(QByteArrayView(buffer.constData(), got));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Keeps "not set" (null) apart from "set to empty text" (""), which textOrNull deliberately folds
// into one. optionalMember is the way back.
QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// The keys of a line, one per member of JournalEntry.
namespace key {
// These names are the format on disk. After a rename, lines already written would lose that member
// when read, and for id, time or action the whole line would be skipped.
constexpr QLatin1StringView id("id");
constexpr QLatin1StringView time("time");
constexpr QLatin1StringView database("database");
constexpr QLatin1StringView databaseId("database_id");
constexpr QLatin1StringView package("package");
constexpr QLatin1StringView sha256("sha256");
constexpr QLatin1StringView reportId("report_id");
constexpr QLatin1StringView nameBefore("name_before");
constexpr QLatin1StringView nameAfter("name_after");
constexpr QLatin1StringView group("group");
constexpr QLatin1StringView action("action");
constexpr QLatin1StringView message("message");
constexpr QLatin1StringView renamedTo("renamed_to");
constexpr QLatin1StringView groupFilled("group_filled");
constexpr QLatin1StringView backup("backup");
constexpr QLatin1StringView checksum("checksum");
constexpr QLatin1StringView undoOf("undo_of");
constexpr QLatin1StringView batch("batch");
}  // namespace key

// An empty checksum stays in the object as null, so each of the four extensions has a key. On
// reading, toString() turns the null back into empty text.
QJsonObject perFile(const std::array<QString, 4>& values) {
    QJsonObject o;
    for (size_t k = 0; k < values.size(); ++k)
        o.insert(QString(state::kPackageFiles[k].extension), textOrNull(values[k]));
    return o;
}

QJsonObject perTable(const std::array<QString, 4>& values) {
    QJsonObject o;
    for (size_t k = 0; k < values.size(); ++k)
        o.insert(QLatin1String(state::kPackageFiles[k].table), textOrNull(values[k]));
    return o;
}

// A missing key, null and a value of another type all give nullopt; an empty string remains a set
// value.
std::optional<QString> optionalMember(const QJsonObject& o, QLatin1StringView name) {
    const QJsonValue v = o.value(name);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

// Only id, action and a valid time are required. Any other member that is missing or of the wrong
// type reads as empty, so a line without it is still accepted.
std::optional<JournalEntry> entryFrom(const QByteArray& line) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    // False both for text that does not parse, such as a line cut short, and for valid JSON that
    // is an array.
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    JournalEntry e;
    e.id = o.value(key::id).toString();
    e.time = QDateTime::fromString(o.value(key::time).toString(), Qt::ISODateWithMs);
    e.action = o.value(key::action).toString();
    if (e.id.isEmpty() || e.action.isEmpty() || !e.time.isValid()) return std::nullopt;
    e.database = o.value(key::database).toString();
    e.databaseId = o.value(key::databaseId).toString();
    e.package = o.value(key::package).toString();
    const QJsonObject sums = o.value(key::sha256).toObject();
    for (size_t k = 0; k < e.packageSha256.size(); ++k)
        e.packageSha256[k] = sums.value(QString(state::kPackageFiles[k].extension)).toString();
    e.reportId = o.value(key::reportId).toString();
    e.nameBefore = o.value(key::nameBefore).toString();
    e.nameAfter = o.value(key::nameAfter).toString();
    e.group = o.value(key::group).toString();
    e.message = o.value(key::message).toString();
    e.renamedTo = optionalMember(o, key::renamedTo);
    e.groupFilled = optionalMember(o, key::groupFilled);
    e.backup = o.value(key::backup).toString();
    const QJsonObject checks = o.value(key::checksum).toObject();
    for (size_t k = 0; k < e.checksum.size(); ++k)
        e.checksum[k] = checks.value(QLatin1String(state::kPackageFiles[k].table)).toString();
    e.undoOf = o.value(key::undoOf).toString();
    e.batch = o.value(key::batch).toString();
    return e;
}

// The order matters: fsync sees only what the system already holds, so Qt's own buffer has to be
// emptied first. On Windows the flush is the only step.
void syncToDisk(QFile& file) {
    file.flush();
#ifndef Q_OS_WIN
    ::fsync(file.handle());
#endif
}

}  // namespace

void setBackupRoot(const QString& folder) {
    gBackupRoot = folder;
}

QString backupRoot() {
    if (!gBackupRoot.isEmpty()) return gBackupRoot;
    // The settings are read on each call, so a changed backupDir takes effect at the next lookup.
    // A relative path is resolved against the current directory.
    const QSettings settings(services::kSettingsOrganization, services::kSettingsApplication);
    const QString configured = settings.value(QLatin1String(kSettingsKey)).toString().trimmed();
    if (!configured.isEmpty())
        return QFileInfo(QDir::fromNativeSeparators(configured)).absoluteFilePath();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QLatin1String(kBackupsFolder));
}

// The text is hashed into the folder name, so a change to its form, even in one character, sends a
// database to a new folder where its earlier journal and backups are not found.
QString databaseIdentity(const db::Connection& connection) {
    const QSqlDatabase database = connection.database();
    switch (connection.backend()) {
        case db::Connection::Backend::SQLite: {
            const QFileInfo file(database.databaseName());
            // Resolves links, so a database opened through a link and directly shares one folder.
            // The canonical path is empty when the file does not exist, hence the fallback to the
            // absolute one.
            const QString path = file.canonicalFilePath();
            return QStringLiteral("sqlite:") + (path.isEmpty() ? file.absoluteFilePath() : path);
        }
        case db::Connection::Backend::PostgreSQL: {
            QString host = database.hostName().trimmed().toLower();
            if (host.isEmpty() || host == QLatin1String("127.0.0.1") ||
                host == QLatin1String("::1"))
                host = QStringLiteral("localhost");
            const int port = database.port() > 0 ? database.port() : 5432;
            // Without a user the server is asked as libpq asks it: PGUSER, else the login name.
            QString user = database.userName();
            if (user.isEmpty()) user = qEnvironmentVariable("PGUSER");
            if (user.isEmpty()) user = qEnvironmentVariable("USER");
            return QStringLiteral("postgresql://%1@%2:%3/%4")
                .arg(user, host)
                .arg(port)
                .arg(database.databaseName());
        }
        // Normalised like PostgreSQL, but with default port 3306 and without PGUSER. The different
        // prefix keeps databases of equal user, host and name on the two servers apart.
        case db::Connection::Backend::MariaDB: {
            QString host = database.hostName().trimmed().toLower();
            if (host.isEmpty() || host == QLatin1String("127.0.0.1") ||
                host == QLatin1String("::1"))
                host = QStringLiteral("localhost");
            const int port = database.port() > 0 ? database.port() : 3306;
            // Without a user the client library takes the login name.
            QString user = database.userName();
            if (user.isEmpty()) user = qEnvironmentVariable("USER");
            return QStringLiteral("mysql://%1@%2:%3/%4")
                .arg(user, host)
                .arg(port)
                .arg(database.databaseName());
        }
        case db::Connection::Backend::ODBC:
            break;
    }
    return QStringLiteral("odbc:") + db::odbcWithoutSecrets(database.databaseName());
}

// Two long identities can agree in their first 80 characters; the hash over the uncut text
// separates them. The name has at most 80 + 1 + 10 = 91 characters.
QString databaseFolderName(const QString& identity) {
    return fileNamePart(identity, kReadableLength) + QLatin1Char('-') + shortHash(identity, 10);
}

QString databaseFolder(const db::Connection& connection) {
    return QDir(backupRoot()).filePath(databaseFolderName(databaseIdentity(connection)));
}

QString writeBackup(db::Connection& connection, const QString& folder, const QString& reportId,
                    const QDateTime& time) {
    // Fixed width and UTC make the names sort by time, whatever the local zone. There are no
    // colons, which a file name may not hold on Windows: 14:07:09.042 is written 140709042.
    const QString stamp = time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    // The random number goes into the hash so that two backups of one report within the same
    // millisecond still get different names, in all likelihood.
    const QString name =
        stamp + QLatin1Char('-') + fileNamePart(reportId, kReadableIdLength) + QLatin1Char('-') +
        shortHash(reportId + stamp + QString::number(QRandomGenerator::global()->generate64()), 8);
    try {
        if (!QDir().mkpath(folder))
            throw db::SysError(db::errnum::PathFileAccess,
                               QStringLiteral("cannot make the folder"));
        const QString base = QDir(folder).filePath(name);
        services::FileReplacement files;
        // The recordset wants a shared pointer, but the caller owns the connection. The empty
        // deleter keeps it from being destroyed when the last copy goes, so no copy may outlive
        // this call.
        const db::ConnectionPtr shared(&connection, [](db::Connection*) {});
        // Each table is read by its own select and no transaction is begun here. That the four
        // files show one state of the report depends on the transaction the caller holds.
        for (const state::PackageFile& file : state::kPackageFiles) {
            db::Recordset rows;
            rows.setCursorLocation(db::adUseClient);
            // Forward only: the rows go into the file as the server delivers them.
            rows.open(QStringLiteral("select * from %1 where report_id = %2")
                          .arg(QLatin1String(file.table), db::sqlLiteral(reportId)),
                      shared, db::adOpenForwardOnly, db::adLockBatchOptimistic);
            files.write(base + QString(file.extension),
                        [&rows](const QString& temporary) { rows.save(temporary); });
        }
        // Reached only when all four tables have been saved; an error in any of them leaves by the
        // catch below without a commit.
        files.commit();
    } catch (const db::SysError& e) {
        // The number of the first error is kept, so callers can still tell the cause by it; the
        // text gains the report and the folder.
        throw db::SysError(e.number(),
                           QStringLiteral("cannot write the backup of report %1 to %2: %3")
                               .arg(reportId, folder, e.description()));
    }
    return name;
}

QString backupBase(const QString& folder, const QString& name) {
    const auto refuse = [&](const QString& why) {
        return db::SysError(db::errnum::PathFileAccess,
                            QStringLiteral("backup \"%1\": %2").arg(name, why));
    };
    // "../x" and "a/b" differ from their own file name and are refused. ".." equals its file name,
    // so the leading dot is tested separately, as is the backslash, which is no separator for Qt
    // outside Windows.
    if (name.isEmpty() || name != QFileInfo(name).fileName() || name.startsWith(QLatin1Char('.')) ||
        name.contains(QLatin1Char('\\')))
        throw refuse(QStringLiteral("not a backup of this folder"));
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString base = QDir(folder).filePath(name);
    for (const state::PackageFile& file : state::kPackageFiles) {
        const QFileInfo info(base + QString(file.extension));
        if (!info.isFile()) throw refuse(QStringLiteral("%1 is missing").arg(info.filePath()));
        // A link must not lead out of the folder either.
        if (QFileInfo(info.canonicalFilePath()).path() != canonicalFolder)
            throw refuse(QStringLiteral("%1 lies outside %2").arg(info.filePath(), folder));
    }
    return base;
}

// Padded with zeros to a constant width: the number 0x1a2b becomes "00001a2b".
QString newEntryId() {
    return QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                    QLatin1Char('0'));
}

// Compact JSON escapes line feeds inside strings, so a message of several lines stays on one line,
// which read() relies on. QJsonObject sorts its keys, so the order of the inserts does not show.
// The member `line` is left out because read() sets it from the position.
QByteArray journalLine(const JournalEntry& e) {
    QJsonObject o;
    o.insert(key::id, e.id);
    o.insert(key::time, e.time.toUTC().toString(Qt::ISODateWithMs));
    o.insert(key::database, db::Connection::redacted(e.database));
    o.insert(key::databaseId, e.databaseId);
    o.insert(key::package, textOrNull(e.package));
    o.insert(key::sha256, perFile(e.packageSha256));
    o.insert(key::reportId, textOrNull(e.reportId));
    o.insert(key::nameBefore, textOrNull(e.nameBefore));
    o.insert(key::nameAfter, textOrNull(e.nameAfter));
    o.insert(key::group, textOrNull(e.group));
    o.insert(key::action, e.action);
    o.insert(key::message, textOrNull(e.message));
    o.insert(key::renamedTo, optionalText(e.renamedTo));
    o.insert(key::groupFilled, optionalText(e.groupFilled));
    o.insert(key::backup, textOrNull(e.backup));
    o.insert(key::checksum, perTable(e.checksum));
    o.insert(key::undoOf, textOrNull(e.undoOf));
    o.insert(key::batch, textOrNull(e.batch));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Runs on the calling thread. A file that cannot be read leaves its own place empty and does not
// stop the others.
std::array<QString, 4> packageChecksums(const QString& base) {
    std::array<QString, 4> sums;
    for (size_t k = 0; k < sums.size(); ++k)
        sums[k] = sha256Of(base + QString(state::kPackageFiles[k].extension));
    return sums;
}

std::future<std::array<QString, 4>> packageChecksumsAside(
    const QString& base, const std::array<std::shared_ptr<QFile>, 4>& held) {
    std::array<int, 4> handles{-1, -1, -1, -1};
#ifndef Q_OS_WIN
    // The descriptors are fetched before the thread starts, so the worker never calls into a QFile
    // the import is using. A null or closed file gives -1, as do all four on Windows, and is then
    // read by name.
    for (size_t k = 0; k < held.size(); ++k) handles[k] = held[k] ? held[k]->handle() : -1;
#endif
    // Copying `held` keeps the QFile objects alive while the worker uses their descriptors; nobody
    // may close them explicitly before it is done. The async policy forces a real thread instead
    // of a run delayed until get(). Destroying the returned future waits for the worker, so
    // dropping it at once loses the parallelism.
    return std::async(std::launch::async, [base, held, handles] {
        std::array<QString, 4> sums;
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (size_t k = 0; k < sums.size(); ++k) {
            if (handles[k] < 0) {
                sums[k] = sha256Of(base + QString(state::kPackageFiles[k].extension));
                continue;
            }
#ifndef Q_OS_WIN
            Sha256 hash;
            bool failed = false;
            off_t at = 0;
            for (;;) {
                // pread takes its offset from `at` and leaves the descriptor's own position alone;
                // a plain read would move it under the import.
                const ssize_t got = ::pread(handles[k], buffer.data(), size_t(buffer.size()), at);
                // A signal interrupted the call before it read anything, so the same offset is
                // tried again.
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) {
                    failed = true;
                    break;
                }
                if (got == 0) break;
                hash.add(QByteArrayView(buffer.constData(), got));
                at += got;
            }
            // After a failed read the sum stays empty, as with sha256Of, instead of holding the
            // hash of a part of the file.
            if (!failed) sums[k] = QString::fromLatin1(hash.result().toHex());
#endif
        }
        return sums;
    });
}

QString Journal::fileName() const {
    return QDir(folder_).filePath(QLatin1String(kJournalFile));
}

void Journal::append(const JournalEntry& entry) const {
    const auto fail = [this](const QString& why) {
        return db::SysError(db::errnum::PathFileAccess,
                            QStringLiteral("cannot write the journal %1: %2").arg(fileName(), why));
    };
    if (!QDir().mkpath(folder_)) throw fail(QStringLiteral("cannot make the folder"));
    QFile file(fileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) throw fail(file.errorString());
    // The line feed goes out in the same write as the entry, as read() separates entries by it.
    const QByteArray line = journalLine(entry) + '\n';
    if (file.write(line) != line.size()) throw fail(file.errorString());
    syncToDisk(file);
    // write() may only fill Qt's buffer, so an error such as a full disk can first show in the
    // flush. Without this check the entry would be reported as written.
    if (file.error() != QFileDevice::NoError) throw fail(file.errorString());
}

Journal::Contents Journal::read() const {
    Contents contents;
    QFile file(fileName());
    if (!file.exists()) return contents;
    if (!file.open(QIODevice::ReadOnly))
        throw db::SysError(
            db::errnum::PathFileAccess,
            QStringLiteral("cannot read the journal %1: %2").arg(fileName(), file.errorString()));
    int number = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        ++number;
        if (line.isEmpty()) continue;
        std::optional<JournalEntry> entry = entryFrom(line);
        // A damaged line costs only itself: it becomes a warning and the entries after it are
        // still read.
        if (!entry) {
            contents.warnings
                << QStringLiteral("%1 line %2 does not parse; skipped").arg(fileName()).arg(number);
            continue;
        }
        entry->line = number;
        contents.entries.push_back(std::move(*entry));
    }
    return contents;
}

}  // namespace engine
