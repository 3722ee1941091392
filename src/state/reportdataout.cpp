#include "state/reportdataout.h"

#include "state/modmain.h"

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
