// Every text of the import: its messages, the fixed values it compares with, and the
// fragments of the statements it builds. Values only ever enter a statement through
// services::sqlLiteral.
#pragma once

#include <QLatin1StringView>
#include <QString>

namespace engine::importtext {

// ---- procedure names of the error reports ----
inline const QString kProcUpdateTable = QStringLiteral("UpdateTable");
inline const QString kProcAddReportInfoRows = QStringLiteral("AddReportInfoRows");
inline const QString kProcIsReportExist = QStringLiteral("IsReportExist");
inline const QString kProcDataInOperate = QStringLiteral("DataInOperate");

// ---- messages ----
inline const QString kFilesMissing = QStringLiteral("报表数据定义文件不存在。");

// The replace question and the two type refusals: prefix, the trimmed report name, suffix.
inline const QString kNamePrefix = QStringLiteral("名为“");
inline const QString kReplaceSuffix = QStringLiteral("”的报表已经存在，是否更新该报表的定义数据？");
inline const QString kDataReportSuffix =
    QStringLiteral("”的报表为数据报表，请在目录维护中进行导入！");
inline const QString kStatisticsReportSuffix =
    QStringLiteral("”的报表为统计报表，请在档案统计中进行导入！");

// The rename message: the untrimmed name stands after the first and the second part, the
// suffixed name is that name followed by kRenameSuffix.
inline const QString kRenameFirst = QStringLiteral("报表名为“ ");
inline const QString kRenameSecond = QStringLiteral(" ”重名，\r\n导入报表的报表名将改为“ ");
inline const QString kRenameEnd = QStringLiteral(" ”！");
inline const QString kRenameSuffix = QStringLiteral("_新导入");

// Descriptions of the errors the import raises itself.
inline const QString kNoConnection = QStringLiteral("no database connection is set");
inline const QString kOverflow = QStringLiteral("Overflow");
inline const QString kNullReportId = QStringLiteral("Invalid use of Null (report_id)");

// ---- fixed values ----
inline constexpr QLatin1StringView kStatisticsGroup("statistics");
inline constexpr QLatin1StringView kReportIndexTable("report_index");
inline constexpr QLatin1StringView kReportInfoTable("report_info");
inline constexpr QLatin1StringView kReportFormatTable("report_format");
inline constexpr QLatin1StringView kReportDataTable("report_data");
inline constexpr QLatin1StringView kGroupColumn("report_group_id");
inline constexpr QLatin1StringView kNameColumn("report_name");
inline constexpr QLatin1StringView kTypeColumn("report_type");
inline constexpr QLatin1StringView kIdColumn("report_id");
inline constexpr QLatin1StringView kSqlSelectInfo("SQL_SELECT");
inline constexpr QLatin1StringView kTablesNameInfo("TABLES_NAME");
inline constexpr QLatin1StringView kAllColumnsSuffix(".*");

// ---- statements ----
// UpdateTable's target: "select * from " T-trimmed " where report_id = " 'T'; the same
// condition ends IsReportExist's deletes.
inline const QString kTargetSelect = QStringLiteral("select * from ");
inline const QString kWhereReportId = QStringLiteral(" where report_id = ");
// UpdateTable's name check: group literal, then name literal.
inline const QString kNameCheckSelect =
    QStringLiteral("select * from report_index where report_group_id = ");
inline const QString kNameCheckAnd = QStringLiteral(" and report_name = ");
// IsReportExist's existence query, then one delete per table (the table name between).
inline const QString kExistSelect = QStringLiteral("select * from report_index where report_id = ");
inline const QString kDeleteFrom = QStringLiteral("delete from ");
// AddReportInfoRows: five values by position.
inline const QString kInfoInsert = QStringLiteral("insert into report_info values (");
inline const QString kValueSeparator = QStringLiteral(", ");
inline const QString kInsertEnd = QStringLiteral(")");
inline const QString kInfoOrder = QStringLiteral("1");

}  // namespace engine::importtext
