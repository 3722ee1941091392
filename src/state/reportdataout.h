// CReportDataOut: the component's outward face. It keeps no data of its own: every property
// reads or writes ModMain, so all instances share one state.
#pragma once

#include "db/connection.h"

#include <QString>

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
    // the dialog has closed, by OK or by Cancel. Defined with the dialogs.
    void DataOut();
    void DataIn();
};
