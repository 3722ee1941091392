// Every text of the export: its messages, the conditions of the export modes, the fixed values
// it writes and the fragments of the statements it builds. Values only ever enter a statement
// through db::sqlLiteral; the mode conditions are our own fragments and are appended as
// they are.
#pragma once

#include <QLatin1StringView>
#include <QString>

namespace engine::exporttext {

// ---- procedure name of the writer's error report ----
inline const QString kProcGetDataOut = QStringLiteral("GetDataOut");

// ---- messages of the target checks (title engine::kMessageTitle) ----
inline const QString kEnterExportFileName = QStringLiteral("请输入导出文件名。");
// Wrong extension or a forbidden character: 22 characters, with one blank between the double
// and the single quote.
inline const QString kBadFileName = QStringLiteral("文件名不可含有/\\:*?\" '<>|等字符。");
inline const QString kEnterFileName = QStringLiteral("请输入文件名！");
inline const QString kPathMissing = QStringLiteral("导出文件的路径不存在，请重新指定路径！");
inline const QString kOverwrite = QStringLiteral("文件已经存在，是否覆盖原文件？");
// A report the database does not have: this, the id as it was given, then kReportMissingTail.
inline const QString kReportMissingHead = QStringLiteral("报表“");
inline const QString kReportMissingTail = QStringLiteral("”不存在。");
// The error of a name without a folder separator; it refuses the export without a message.
inline const QString kNoFolderPart = QStringLiteral("Invalid procedure call or argument");

// ---- the target's name ----
// The package extensions a given name may end in, compared after upper-casing.
inline constexpr QLatin1StringView kPackageExtensions[] = {
    QLatin1StringView("RDA"), QLatin1StringView("RDB"), QLatin1StringView("RDC"),
    QLatin1StringView("RDD")};
// The characters a name may not hold, in the order they are tested. The slash stands first:
// where the slash is the folder separator, the backslash takes its place.
inline constexpr char16_t kForbiddenCharacters[] = {u'/', u'*', u'?', u'\'',
                                                    u'<', u'>', u'|', u'"'};

// ---- conditions of the export modes, appended to the report_info and report_data queries ----
// Without the data-source settings. The first part ends with one blank for the format without
// any data source and with two for the format with text only.
inline const QString kInfoNoSourceHead =
    QStringLiteral(" and info_type <>'SQL_ORDER' and info_type <>'SQL_WHERE' ");
inline const QString kInfoTextOnlyHead =
    QStringLiteral(" and info_type <>'SQL_ORDER' and info_type <>'SQL_WHERE'  ");
inline const QString kInfoSourceTail =
    QStringLiteral(" and info_type <>'SQL_SELECT' and info_type <>'TABLES_NAME'");
// No item / text items only / every item that is not a text item (two blanks before "and").
inline const QString kDataNone = QStringLiteral(" and 1=2");
inline const QString kDataTextOnly = QStringLiteral(" and data_description1 like '%@A%'");
inline const QString kDataNonText = QStringLiteral("  and data_description1 not like '%@A%'");

// ---- fixed values ----
inline constexpr QLatin1StringView kIdColumn("report_id");
inline constexpr QLatin1StringView kGroupColumn("report_group_id");
inline constexpr QLatin1StringView kNameColumn("report_name");
// A report exported as a new report is named this, followed by a number from 1 to 101.
inline const QString kNewReportName = QStringLiteral("新报表");
inline constexpr int kNameCandidates = 100;

// ---- statements ----
// Whether the report is there: this, then the id as a literal.
inline const QString kReportProbe =
    QStringLiteral("select report_id from report_index where report_id=");
// The rows of one table: "select * from " TABLE " where report_id=" 'ID', then the mode's
// condition directly after the closing quote.
inline const QString kSelectAllFrom = QStringLiteral("select * from ");
inline const QString kWhereReportId = QStringLiteral(" where report_id=");
// The probe for one candidate name: this, the name as a literal, then one blank.
inline const QString kNameProbe = QStringLiteral("select * from report_index where report_name=");
inline const QString kNameProbeEnd = QStringLiteral(" ");

}  // namespace engine::exporttext
