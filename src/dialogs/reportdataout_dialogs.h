// Registers the export and the import dialog as the windows behind CReportDataOut's DataOut and
// DataIn. A program that opens them calls it once when it starts.
#pragma once

namespace dialogs {

void registerWindows();

}  // namespace dialogs
