// The export target checks: CheckExportFile, CheckFileName, CheckExportPath,
// CheckExportReport.
//
// CheckExportFile and CheckFileName go on after a failing step: the failure is dropped and
// the next step runs, and a condition whose test fails enters its block. CheckExportPath has
// no rule of its own, so whatever fails in it fails the test in CheckExportFile that called
// it, and that test then refuses the export without a message. CheckExportReport keeps its
// own failures (see there).
#include "db/error.h"
#include "db/recordset.h"
#include "db/sqladapter.h"
#include "db/sqltext.h"
#include "engine/cdatahandle.h"
#include "engine/export_texts.h"
#include "engine/onerror.h"
#include "services/filesystem.h"
#include "services/messagebox.h"
#include "state/blanks.h"
#include "state/modmain.h"
#include "state/package.h"

#include <exception>

namespace {

using engine::conditionOnError;
using engine::continueOnError;
using services::MsgAnswer;
using services::MsgButtons;
using services::MsgIcon;
using state::blankTrimmed;

MsgAnswer show(const QString& text, MsgIcon icon = MsgIcon::None,
               MsgButtons buttons = MsgButtons::OK) {
    return services::MessageBoxService::current().show(text, engine::kMessageTitle, icon, buttons);
}

}  // namespace

bool CDataHandle::CheckExportFile() {
    using namespace engine::exporttext;
    QString& base = ModMain::gPackageBase;
    bool result = false;

    if (conditionOnError([&] { return base == QString(); })) {
        continueOnError([] { show(kEnterExportFileName); });
        return result;
    }
    if (conditionOnError([&] { return !CheckFileName(); })) {
        continueOnError([] { show(kBadFileName); });
        return result;
    }
    if (conditionOnError([&] { return !CheckExportPath(); })) return result;
    // Asked once the name holds, and before the files: nobody is asked about replacing files
    // with a report that is not there.
    if (!CheckExportReport()) {
        continueOnError([] {
            show(kReportMissingHead + ModMain::gReportId + kReportMissingTail,
                 MsgIcon::Information);
        });
        return result;
    }

    const services::FileSystem fs;
    // Every file is asked, also after one was found.
    if (conditionOnError([&] {
            bool any = false;
            for (const state::PackageFile& file : state::kPackageFiles)
                any = fs.FileExists(base + file.extension) || any;
            return any;
        })) {
        MsgAnswer answer = MsgAnswer::OK;
        continueOnError([&] { answer = show(kOverwrite, MsgIcon::None, MsgButtons::YesNo); });
        if (conditionOnError([&] { return answer == MsgAnswer::No; })) return result;
        // Yes replaces the old files once the new ones are complete: the writer puts them in
        // their place at its end, so a write that fails leaves the old package whole.
    }

    result = true;
    return result;
}

bool CDataHandle::CheckExportReport() {
    using namespace engine::exporttext;
    // The report's index row, selected as the writer selects it. Only the database's answer
    // refuses: a database that cannot be asked fails the writer's first query the same way,
    // and the writer reports why.
    try {
        db::Recordset rs;
        rs.setCursorLocation(db::adUseClient);
        rs.open(ModMain::gSqlAdapter().AdaptSql(kReportProbe +
                                                db::sqlLiteral(blankTrimmed(ModMain::gReportId))),
                ModMain::gDbConn, db::adOpenStatic, db::adLockOptimistic, db::adCmdUnspecified);
        return rs.recordCount() > 0;
    } catch (const std::exception&) {
        return true;
    }
}

bool CDataHandle::CheckFileName() {
    using namespace engine::exporttext;
    QString& base = ModMain::gPackageBase;
    bool result = false;

    // Position of the last dot, counted from 1; 0 when there is none. Folder names count.
    qsizetype dot = 0;
    continueOnError([&] { dot = base.lastIndexOf(QLatin1Char('.')) + 1; });
    if (conditionOnError([&] { return dot > 0; })) {
        QString extension;
        continueOnError([&] { extension = base.mid(dot).toUpper(); });
        if (conditionOnError([&] {
                for (QLatin1StringView known : kPackageExtensions)
                    if (extension == known) return false;
                return true;
            }))
            return result;
        // The cut stays on the package base, also when a later check refuses the export.
        continueOnError([&] { base.chop(4); });
    }

    // The separator of this platform is part of every full path; the other platform's
    // separator takes the slash's place among the forbidden characters.
    const QChar separator = pathSeparator();
    for (char16_t forbidden : kForbiddenCharacters) {
        QChar c(forbidden);
        if (c == separator)
            c = separator == QLatin1Char('/') ? QLatin1Char('\\') : QLatin1Char('/');
        if (conditionOnError([&] { return base.contains(c); })) return result;
    }

    result = true;
    return result;
}

bool CDataHandle::CheckExportPath() {
    using namespace engine::exporttext;
    const QChar separator = pathSeparator();
    const QString name = blankTrimmed(ModMain::gPackageBase);

    // Position of the last separator, counted from 1; 0 when there is none.
    const qsizetype last = name.lastIndexOf(separator) + 1;
    if (last == name.size()) {
        show(kEnterFileName, MsgIcon::Information);
        return false;
    }
    if (last == 0) {
        // The folder part is the text before the last separator; without one it cannot be
        // formed.
        throw db::SysError(db::errnum::InvalidArgument, kNoFolderPart);
    }
    const QString folder = name.left(last - 1);
    if (!services::FileSystem().FolderExists(folder)) {
        show(kPathMissing, MsgIcon::Information);
        return false;
    }
    return true;
}
