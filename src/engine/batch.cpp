/*
 * Runs the shared engine over many packages or reports in turn and gathers one outcome for each
 * into a summary. An export reads the reports from the database, gives each a file name of its own
 * and ends by writing an index of the packages made; batchPackages reads that index back, or lists
 * the folder, to supply an import. The engine's calls take no arguments: the package name and
 * other settings are put into shared state just before each call, and the results are read from
 * the engine just after it. A failed or refused item is recorded, and the batch goes on unless it
 * was asked to stop.
 */
#include "engine/batch.h"

#include "engine/cdatahandle.h"
#include "engine/export_texts.h"
#include "engine/journal.h"
#include "engine/messagelog.h"

#include "db/error.h"
#include "db/recordset.h"
#include "db/sqltext.h"
#include "services/errorreporter.h"
#include "services/filesystem.h"
#include "state/modmain.h"
#include "state/package.h"
#include "state/reportdataout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace engine {

namespace {

// Counted in UTF-8 bytes, not characters: a name of Chinese characters, three bytes each, is cut
// to 66 of them (198 bytes).
constexpr qsizetype kNameBytes = 200;

db::SysError folderError(const QString& folder, const QString& why) {
    return db::SysError(db::errnum::PathFileAccess, QStringLiteral("%1: %2").arg(folder, why));
}

// A name index.json may give: a plain name of the folder, not hidden, no way out of it.
bool plainName(const QString& name) {
    // A missing "package" field arrives here as an empty name. The backslash needs its own test
    // because QFileInfo takes it for a separator on Windows only. The leading dot test also
    // refuses "." and "..".
    return !name.isEmpty() && name == QFileInfo(name).fileName() &&
           !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1Char('/'));
}

// Takes the batch's settings off the shared engine when the batch ends, however it ends, so
// that a later single transfer is not taken for part of it.
struct EngineScope {
    // The list given to setNewNamesTaken is a local of exportBatch, so a pointer left in the
    // engine would outlive it.
    CDataHandle& engine;
    ~EngineScope() {
        engine.setBatch(QString());
        engine.setNewNamesTaken(nullptr);
    }
};

}  // namespace

// Reports never reached after a stop have no item, so the counts of all outcomes add up to the
// items run, not to the total asked for.
qsizetype BatchSummary::count(Outcome outcome) const {
    return std::count_if(items.begin(), items.end(),
                         [outcome](const BatchItem& i) { return i.outcome == outcome; });
}

// Turns "A.1: B" into "A_1_ B". Different names can give the same result ("a.b" and "a:b" both
// give "a_b"), so the caller has to tell them apart. The cut to length removes a surrogate pair
// whole, never half of it.
QString packageNameFor(const QString& reportName) {
    QString name = reportName.trimmed();
    for (QChar& c : name)
        if (c == QLatin1Char('.') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c == QLatin1Char('"') || c.category() == QChar::Other_Control ||
            std::find(std::begin(exporttext::kForbiddenCharacters),
                      std::end(exporttext::kForbiddenCharacters),
                      c.unicode()) != std::end(exporttext::kForbiddenCharacters))
            c = QLatin1Char('_');
    // A file name holds 255 bytes: room is left for a number and the extension.
    while (name.toUtf8().size() > kNameBytes) name.chop(name.back().isLowSurrogate() ? 2 : 1);
    // A name that is empty or all blanks still needs a file.
    return name.isEmpty() ? QStringLiteral("_") : name;
}

// Returns absolute paths without extension. An index, when there is one, decides alone: its order
// and any duplicates are kept, and other packages in the folder are ignored. Whether the listed
// files exist is not checked here.
QStringList batchPackages(const QString& folder) {
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir()) throw folderError(folder, QStringLiteral("no such folder"));
    QFile index(dir.filePath(kBatchIndexFile));
    if (index.exists()) {
        if (!index.open(QIODevice::ReadOnly))
            throw folderError(index.fileName(), index.errorString());
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(index.readAll(), &error);
        // Also true of valid JSON that holds an object instead of a list. An empty list passes and
        // gives no packages; it does not fall back to listing the folder.
        if (!doc.isArray())
            throw folderError(index.fileName(),
                              QStringLiteral("does not parse as a list of packages: %1")
                                  .arg(error.errorString()));
        QStringList bases;
        for (const QJsonValue& entry : doc.array()) {
            const QString name = entry.toObject().value(QLatin1String("package")).toString();
            // One bad entry refuses the whole index, before anything has been imported.
            if (!plainName(name))
                throw folderError(
                    index.fileName(),
                    QStringLiteral("the package \"%1\" is not a name in the folder").arg(name));
            bases << QFileInfo(dir.filePath(name)).absoluteFilePath();
        }
        return bases;
    }
    // A package is recognised by the first of its files; the others are not looked for.
    const QString extension = QString(state::kPackageFiles.front().extension);
    QDir listing(dir);
    // QDir matches name filters without regard to letter case, so the extension is cut off below
    // by its length, not by its text.
    listing.setNameFilters({QLatin1Char('*') + extension});
    listing.setFilter(QDir::Files);
    listing.setSorting(QDir::Name);
    QStringList bases;
    for (const QFileInfo& file : listing.entryInfoList()) {
        const QString name = file.fileName();
        // A file whose name is the extension alone has no base name to import.
        if (name.size() > extension.size())
            bases << file.absoluteFilePath().left(file.absoluteFilePath().size() -
                                                  extension.size());
    }
    return bases;
}

BatchSummary importBatch(const QStringList& packageBases, bool stopOnError,
                         const BatchProgress& progress, const BatchDone& done) {
    BatchSummary summary;
    summary.batch = newEntryId();
    CDataHandle& engine = ModMain::gDataHandle();
    // Made before the first setting, so that an exception from here on also resets the engine.
    const EngineScope restore{engine};
    engine.setBatch(summary.batch);
    MessageLog messages;
    const qsizetype total = packageBases.size();
    for (qsizetype n = 0; n < total; ++n) {
        const QString& base = packageBases[n];
        if (progress) progress(n + 1, total, QFileInfo(base).fileName());
        messages.clear();
        // The engine's answer alone does not tell a failure from a refusal. If the reporter's
        // count has grown across the call, say from 4 to 5, the item is a failure, whatever was
        // answered; an unchanged count with False is a refusal.
        const qsizetype reportsBefore = ModMain::gErrReporter().reportsMade();
        ModMain::gPackageBase = base;
        const bool imported = engine.DataInOperate();
        BatchItem item;
        item.package = base;
        // Read before the outcome is known, so that a failed or refused item can carry an id too;
        // a successful import overwrites it below.
        item.reportId = engine.importReportId();
        item.journalEntry = engine.journalEntry();
        if (ModMain::gErrReporter().reportsMade() > reportsBefore) {
            item.outcome = Outcome::Fail;
            item.message = messages.lastError();
        } else if (!imported) {
            item.outcome = Outcome::Refuse;
            item.message = messages.refusal();
        } else {
            const CDataHandle::Transferred& t = engine.imported();
            item.outcome = engine.replaced() ? Outcome::Replace : Outcome::Create;
            item.reportId = t.reportId;
            item.reportName = t.reportName;
            item.rows = t.rows;
            if (!engine.renamedTo().isEmpty()) item.renamedTo = engine.renamedTo();
            if (!engine.groupFilled().isEmpty()) item.groupFilled = engine.groupFilled();
        }
        summary.items.push_back(item);
        if (done) done(n + 1, total, summary.items.back());
        // Tells of reports left undone: a failure at item 3 of 5 sets stopped, one at item 5 of 5
        // does not.
        if (stopOnError && item.outcome != Outcome::Create && item.outcome != Outcome::Replace &&
            n + 1 < total) {
            summary.stopped = true;
            break;
        }
    }
    return summary;
}

// A missing connection or folder throws before any package is written. An index that cannot be
// written throws at the end, with the packages already in the folder and no summary returned.
BatchSummary exportBatch(const BatchExportRequest& request, const BatchProgress& progress,
                         const BatchDone& done) {
    const db::ConnectionPtr connection = ModMain::gDbConn;
    if (!connection)
        throw db::SysError(db::errnum::InvalidArgument,
                           QStringLiteral("no database connection is set"));
    if (!QFileInfo(request.folder).isDir())
        throw folderError(request.folder, QStringLiteral("no such folder"));

    struct Report {
        QString id;
        QString name;
        QString group;
        QString type;
    };
    std::vector<Report> reports;
    {
        // All rows are read into memory and the query ends with this block, before the engine
        // begins its own work for the first report.
        QString sql = QStringLiteral(
            "select report_id, report_name, report_group_id, report_type from report_index");
        // The comparison also leaves out reports whose group is null; only allGroups brings those
        // in.
        if (!request.allGroups)
            sql += QStringLiteral(" where report_group_id = ") + db::sqlLiteral(request.group);
        QSqlQuery q = runQuery(*connection, sql);
        while (q.next())
            reports.push_back({q.value(0).toString(), q.value(1).toString(),
                               q.isNull(2) ? QString() : q.value(2).toString(),
                               q.isNull(3) ? QString() : q.value(3).toString()});
    }
    // In character code order, the same on every back end.
    std::sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) {
        // The id settles equal names, so the numbers added to file names below come out the same
        // on each run over the same reports.
        return a.name != b.name ? a.name < b.name : a.id < b.id;
    });

    BatchSummary summary;
    summary.batch = newEntryId();
    CDataHandle& engine = ModMain::gDataHandle();
    const EngineScope restore{engine};
    QStringList newNames;
    if (request.asNewReports) engine.setNewNamesTaken(&newNames);
    MessageLog messages;
    const QDir dir(request.folder);
    QSet<QString> namesUsed;  // in lower case: a folder may not tell letter cases apart
    QJsonArray index;
    const qsizetype total = qsizetype(reports.size());
    for (qsizetype n = 0; n < total; ++n) {
        const Report& report = reports[size_t(n)];
        const QString stem = packageNameFor(report.name);
        QString name = stem;
        // "Sales", "sales" and "SALES" become "Sales", "sales_2" and "SALES_3". Only names of this
        // batch are avoided: a package from an earlier run keeps its name and counts as replaced.
        for (int k = 2; namesUsed.contains(name.toLower()); ++k)
            name = stem + QLatin1Char('_') + QString::number(k);
        namesUsed.insert(name.toLower());
        if (progress) progress(n + 1, total, report.name);

        const QString base = QFileInfo(dir.filePath(name)).absoluteFilePath();
        const services::FileSystem fs;
        // Has to be looked up before the export, which would itself create the files. One file of
        // the package is enough.
        bool existed = false;
        for (const state::PackageFile& file : state::kPackageFiles)
            existed = existed || fs.FileExists(base + file.extension);

        messages.clear();
        const qsizetype reportsBefore = ModMain::gErrReporter().reportsMade();
        CReportDataOut facade;
        facade.ReportId(report.id);
        prepareExport(request.mode, request.asNewReports);
        // Here the name carries the extension, as the export dialog leaves it, while importBatch
        // sets the bare base, as the import dialog does after a browse.
        ModMain::gPackageBase = base + QString(state::kPackageFiles.front().extension);
        const bool written = engine.DataOutOperate();
        BatchItem item;
        item.package = base;
        // Set first so that a failed or refused item still names its report; on success the
        // engine's own values replace them.
        item.reportId = report.id;
        item.reportName = report.name;
        if (ModMain::gErrReporter().reportsMade() > reportsBefore) {
            item.outcome = Outcome::Fail;
            item.message = messages.lastError();
        } else if (!written) {
            item.outcome = Outcome::Refuse;
            item.message = messages.refusal();
        } else {
            const CDataHandle::Transferred& t = engine.exported();
            item.outcome = existed ? Outcome::Replace : Outcome::Create;
            item.reportId = t.reportId;
            item.reportName = t.reportName;
            item.rows = t.rows;
            QJsonObject entry;
            entry.insert(QLatin1String("report_id"), t.reportId);
            entry.insert(QLatin1String("report_name"), t.reportName);
            entry.insert(QLatin1String("report_group_id"), t.reportGroup);
            entry.insert(QLatin1String("report_type"), report.type);
            // The bare name, without folder or extension: batchPackages joins it to the folder it
            // is given, so the folder can be moved.
            entry.insert(QLatin1String("package"), name);
            index.append(entry);
        }
        summary.items.push_back(item);
        if (done) done(n + 1, total, summary.items.back());
        if (request.stopOnError && item.outcome != Outcome::Create &&
            item.outcome != Outcome::Replace && n + 1 < total) {
            summary.stopped = true;
            break;
        }
    }

    // Written after an early stop too, listing the packages that succeeded, and as an empty list
    // when there were none. It takes the place of an earlier index, so packages of a former run
    // that are not in this batch are no longer listed.
    services::FileReplacement indexFile;
    const QByteArray json = QJsonDocument(index).toJson(QJsonDocument::Indented);
    indexFile.write(dir.filePath(kBatchIndexFile), [&json](const QString& temporary) {
        QFile f(temporary);
        if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size())
            throw db::SysError(
                db::errnum::PathFileAccess,
                QStringLiteral("cannot write %1: %2").arg(temporary, f.errorString()));
    });
    // Reached only when the whole list was written, since a failed open or a short write throws
    // first.
    indexFile.commit();
    return summary;
}

}  // namespace engine
