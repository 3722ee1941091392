// The export modes: what the export dialog's OK sets in ModMain for each of them, in one place
// for the dialog and the command line.
#pragma once

#include <QString>

namespace engine {

enum class ExportMode {
    Complete,  // ChkAll, or no format box ticked: the definition as stored
    NoSource,  // ChkFormat1: format without any data source
    TextOnly,  // ChkFormat2: format with the text items only
    NonText,   // ChkFormat3: format with the items that are not text items
};

struct ExportModeSettings {
    QString infoFilter;  // gInfoFilter
    QString dataFilter;  // gDataFilter
    bool formatOnly;     // gFormatOnly
};

// The conditions and the group flag of a mode.
ExportModeSettings exportModeSettings(ExportMode mode);

// The OK step before the writer runs: gInfoFilter, gDataFilter and gNewReportId emptied and
// gFormatOnly False, in that order; then the mode's settings; then, for an export as a new
// report, gNewReportId from gIdGenerator's NewId (given a variable holding empty text).
void prepareExport(ExportMode mode, bool asNewReport);

}  // namespace engine
