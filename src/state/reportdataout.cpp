#include "state/reportdataout.h"

#include "state/modmain.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace {

state::DataWindows& registeredWindows() {
    static state::DataWindows windows;
    return windows;
}

// A copy is called, so that a window may register others while it is open.
void openWindow(std::function<void()> window, const char* what) {
    // A program that opens the dialogs without having registered them is built wrong: say so
    // rather than return as if the person had cancelled.
    if (!window)
        throw std::logic_error(std::string("CReportDataOut::") + what +
                               ": no window is registered (dialogs::registerWindows() registers "
                               "the export and the import dialog)");
    window();
}

}  // namespace

namespace state {

DataWindows registerDataWindows(DataWindows windows) {
    return std::exchange(registeredWindows(), std::move(windows));
}

}  // namespace state

void CReportDataOut::Connection(const db::ConnectionPtr& vData) {
    ModMain::gDbConn = vData;
}

void CReportDataOut::ReportId(const QString& vData) {
    ModMain::gReportId = vData;
}

QString CReportDataOut::ReportId() const {
    return ModMain::gReportId;
}

void CReportDataOut::ReportGroupid(const QString& vData) {
    ModMain::gReportGroupId = vData;
}

QString CReportDataOut::ReportGroupid() const {
    return ModMain::gReportGroupId;
}

void CReportDataOut::DataOut() {
    openWindow(registeredWindows().dataOut, "DataOut");
}

void CReportDataOut::DataIn() {
    openWindow(registeredWindows().dataIn, "DataIn");
}
