// Every text of the package view window: its captions, labels, the words of the plan and the
// messages of its import button.
#pragma once

#include <QString>

namespace viewer::text {

// The window's caption; %1 the package base.
inline const QString kCaption = QStringLiteral("报表包查看 - %1");

// The report, above the files.
inline const QString kReportFrame = QStringLiteral("报表");
inline const QString kReportId = QStringLiteral("报表编号：");
inline const QString kReportName = QStringLiteral("报表名称：");
inline const QString kReportType = QStringLiteral("报表类型：");
inline const QString kReportGroup = QStringLiteral("报表分组：");
inline const QString kPackagePath = QStringLiteral("报表包：");
inline const QString kAction = QStringLiteral("导入动作：");
inline const QString kBecause = QStringLiteral("原因：");
inline const QString kRenamedTo = QStringLiteral("导入后改名为：");
inline const QString kGroupFilled = QStringLiteral("填入的报表分组：");
inline const QString kSettingsAdded = QStringLiteral("添加的数据源设置：");
inline const QString kSettingsAddedValue = QStringLiteral("SQL_SELECT, TABLES_NAME");
// A value the index file does not have, or holds as null.
inline const QString kNoValue = QStringLiteral("（无）");

// The plan's action; %1 the word the command line prints (create, replace, refuse, fail).
inline const QString kActionCreate = QStringLiteral("新建 (%1)");
inline const QString kActionReplace = QStringLiteral("替换 (%1)");
inline const QString kActionRefuse = QStringLiteral("拒绝 (%1)");
inline const QString kActionFail = QStringLiteral("失败 (%1)");

// A tab: %1 the extension, %2 the table.
inline const QString kTab = QStringLiteral("%1 %2");
// Above a file's rows: %1 the rows.
inline const QString kFileRows = QStringLiteral("文件中有 %1 行。");
// Above a table's rows with a plan: what the import does to it.
inline const QString kPlanRows =
    QStringLiteral("导入后表中有 %1 行：新增 %2 行，删除 %3 行，修改 %4 行，不变 %5 行。");
// A file that was not read; %1 why.
inline const QString kFileNotRead = QStringLiteral("未能读取此文件：%1");
inline const QString kFileMissing = QStringLiteral("文件不存在");

// The rows' own cells.
inline const QString kChangeColumn = QStringLiteral("变更");
inline const QString kNull = QStringLiteral("NULL");
// The tooltip of a changed cell: %1 the old value, %2 the new one.
inline const QString kOldToNew = QStringLiteral("%1 → %2");

// The panel of the plan.
inline const QString kPlanFrame = QStringLiteral("导入计划");
inline const QString kMessages = QStringLiteral("导入时的提示信息：");
inline const QString kWarnings = QStringLiteral("警告：");
inline const QString kNoMessages = QStringLiteral("（无）");
// A message: %1 its title, %2 its text; a question then gets its answer.
inline const QString kMessage = QStringLiteral("%1：%2");
inline const QString kAnsweredYes = QStringLiteral("  → 是");
inline const QString kAnsweredNo = QStringLiteral("  → 否");

// The buttons.
inline const QString kImport = QStringLiteral("导入(&I)…");
inline const QString kClose = QStringLiteral("关闭(&C)");

// The import button's messages. %1 the report's name, %2 the report group.
inline const QString kConfirmTitle = QStringLiteral("报表数据导入");
inline const QString kConfirmImport = QStringLiteral("将报表“%1”导入报表分组“%2”吗？");
inline const QString kImported = QStringLiteral("报表“%1”已导入报表分组“%2”。");
// The plan after the import could not be made again; %1 the database's reason.
inline const QString kCannotPlan = QStringLiteral("无法重新生成导入计划：%1");

}  // namespace viewer::text
