// ModMain: the settings of a report transfer, shared by the façade, the dialogs, the upgrade
// window and the engine. They are the only channel between those parts; nothing else carries
// the connection, the report, the group or the package path. Declared in their fixed order.
#pragma once

#include "db/connection.h"

#include <QString>

namespace db {
class SqlAdapter;
}  // namespace db
namespace services {
class ErrorReporter;
class IdGenerator;
}  // namespace services

namespace ModMain {

// The shared instances are created on first use and live until the program ends.

db::SqlAdapter& gSqlAdapter();
// The connection every transfer works on; the façade's Connection makes it refer to the
// caller's connection object. Nobody here opens or closes it.
inline db::ConnectionPtr gDbConn;
inline QString gReportId;       // the report to export
inline QString gReportGroupId;  // the report group to import into, used untrimmed
inline QString gNewReportId;    // when not empty: the id an exported definition takes
inline QString gInfoFilter;     // condition appended to the report_info export query
inline QString gDataFilter;     // condition appended to the report_data export query
services::IdGenerator& gIdGenerator();
inline QString gPackageBase;  // full path of the package without extension
// gDataHandle(), the engine, comes here in the order; it is declared with CDataHandle.
services::ErrorReporter& gErrReporter();
inline bool gFormatOnly = false;  // exported report_index rows get an empty report_group_id

}  // namespace ModMain
