// Every text of the import: its messages, the fixed values it compares with, and the
// fragments of the statements it builds. Values only ever enter a statement through
// db::sqlLiteral.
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

// The whole-package check: the four files must describe one report of this schema. Each
// message names the file; %1 is always its full name.
inline const QString kIndexNotOneRow =
    QStringLiteral("报表数据定义文件“%1”应只有一个报表，实有%2个，不能导入。");
inline const QString kNoIdColumn =
    QStringLiteral("报表数据定义文件“%1”没有report_id列，不能导入。");
// %2 the row (from 1).
inline const QString kEmptyReportId =
    QStringLiteral("报表数据定义文件“%1”第%2行的报表编号为空，不能导入。");
// %2 the row, %3 the row's id, %4 the package's report id.
inline const QString kForeignReportId =
    QStringLiteral("报表数据定义文件“%1”第%2行属于报表“%3”，不属于报表“%4”，不能导入。");
// %2 the column (from 1), %3 the file's column, %4 the table, %5 the table's column there,
// %6 where the table has the file's column.
inline const QString kColumnOrder = QStringLiteral(
    "报表数据定义文件“%1”第%2列为“%3”，而表%4第%2列为“%5”（“%3”是第%6列）：文件来自列顺序不同的"
    "数据库，不能导入。");
// %2 the file's column count, %3 the file's first extra column, %4 the table, %5 its column
// count, %6 its last column.
inline const QString kExtraColumns = QStringLiteral(
    "报表数据定义文件“%1”有%2列，第%5列之后的“%3”在表%4中没有对应的列（表%4只有%5列，最后一列为"
    "“%6”），不能导入。");

// Descriptions of the errors the import raises itself.
inline const QString kNoConnection = QStringLiteral("no database connection is set");
inline const QString kOverflow = QStringLiteral("Overflow");
// %1 the file's name: the files are read again as they are imported, from the files the check
// read, which must be as the check found them.
inline const QString kChangedSinceCheck =
    QStringLiteral("%1 was changed after the package was checked; nothing was imported");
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
