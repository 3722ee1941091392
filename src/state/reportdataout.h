// CReportDataOut: the component's outward face. It keeps no data of its own: every property
// reads or writes ModMain, so all instances share one state.
#pragma once

#include "db/connection.h"

#include <QString>

#include <functional>

class CReportDataOut {
public:
    // From now on gDbConn refers to the same connection object (one more reference). The
    // connection is neither copied, opened, tested nor closed; there is no read accessor.
    void Connection(const db::ConnectionPtr& vData);
    // Copies, untrimmed and unchecked.
    void ReportId(const QString& vData);
    QString ReportId() const;
    void ReportGroupid(const QString& vData);
    QString ReportGroupid() const;
    // Open the export and the import dialog modally, without an owner window, and return when
    // the dialog has closed, by OK or by Cancel: the windows registered with
    // state::registerDataWindows. Without one they throw std::logic_error and open nothing.
    void DataOut();
    void DataIn();
};

namespace state {

// The windows behind DataOut and DataIn. They live in the dialogs library, above this one, so
// a program that opens them registers them when it starts (dialogs::registerWindows()). Each
// opens its dialog modally and returns when it has closed.
struct DataWindows {
    std::function<void()> dataOut;
    std::function<void()> dataIn;
};

// Sets the windows for every façade from now on; returns the ones set before (empty ones when
// none were).
DataWindows registerDataWindows(DataWindows windows);

}  // namespace state
