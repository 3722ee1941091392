// Every text of the upgrade run: its queries, its four messages and their title.
#pragma once

namespace upgrade::text {

// The title of every message of the upgrade run.
inline constexpr char kMessageTitle[] = "提示";

// Each message begins with one ASCII space, as the archive system's own messages do.
inline constexpr char kCategoryMissing[] = " 未找到要升级报表的档案门类，请与技术支持人员联系！";
inline constexpr char kAlreadyUpgraded[] =
    " 已升级报表[归档文件目录2016]，不需要继续升级，如有任何疑问，请与技术支持人员联系！";
inline constexpr char kSucceeded[] = " 升级报表成功！";
inline constexpr char kFailed[] = " 升级报表失败，请与技术支持人员联系！";

// The two queries, each followed by the category as a quoted literal. They run as written,
// not through AdaptSql.
inline constexpr char kCategoryQuery[] = "select * from class_entity_relation where e_table_name=";
inline constexpr char kUpgradeDoneQuery[] = "select * from report_index where report_group_id=";
inline constexpr char kUpgradeDoneName[] = " and report_name=";  // then the report name

// The procedure name an error of the run is reported under: the button's click handler.
inline constexpr char kProcName[] = "cmd_udpate_Click";

}  // namespace upgrade::text
