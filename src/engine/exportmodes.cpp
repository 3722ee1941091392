/*
 * Turns an export mode into the ModMain globals that CDataHandle::GetDataOut reads when it builds
 * its statements, so prepareExport has to run before each export.
 */
#include "engine/exportmodes.h"

#include "engine/export_texts.h"
#include "services/idgenerator.h"
#include "state/modmain.h"

namespace engine {

ExportModeSettings exportModeSettings(ExportMode mode) {
    using namespace exporttext;
    switch (mode) {
        case ExportMode::NoSource:
            return {kInfoNoSourceHead + kInfoSourceTail, kDataNone, true};
        case ExportMode::TextOnly:
            return {kInfoTextOnlyHead + kInfoSourceTail, kDataTextOnly, true};
        case ExportMode::NonText:
            // The info filter stays empty here, so GetDataOut takes the report's rows of the
            // second table unfiltered and leaves the group column as stored.
            return {QString(), kDataNonText, false};
        case ExportMode::Complete:
            break;
    }
    return {QString(), QString(), false};
}

void prepareExport(ExportMode mode, bool asNewReport) {
    // These globals outlive an export: Complete sets no filter of its own, and a leftover new id
    // would make GetDataOut rewrite the id.
    ModMain::gInfoFilter.clear();
    ModMain::gDataFilter.clear();
    ModMain::gNewReportId.clear();
    ModMain::gFormatOnly = false;

    if (mode != ExportMode::Complete) {
        ExportModeSettings settings = exportModeSettings(mode);
        ModMain::gInfoFilter = std::move(settings.infoFilter);
        ModMain::gDataFilter = std::move(settings.dataFilter);
        ModMain::gFormatOnly = settings.formatOnly;
    }

    if (asNewReport) {
        QString id;
        ModMain::gNewReportId = ModMain::gIdGenerator().NewId(id);
    }
}

}  // namespace engine
