// Every text of the export and import dialogs: captions, access keys and file filters.
#pragma once

#include <QString>

namespace dialogs::text {

// frmDataOut
inline const QString kDataOutCaption = QStringLiteral("报表数据导出");
inline const QString kDataOutFrame2 = QStringLiteral("导出条件");
// The character after & is the access key. The keys in this window, &A, &E, &S, &Q, &N, &U, &O and
// &C, are all different; a new or changed caption must keep them so, or one key would serve two
// controls.
inline const QString kChkAll = QStringLiteral("完全导出(&A)");
inline const QString kChkFormat1 = QStringLiteral("格式导出(不包含任何数据源)(&E)");
inline const QString kChkFormat2 = QStringLiteral("格式导出(除文本外，不包含其他数据源)(&S)");
inline const QString kChkFormat3 = QStringLiteral("格式导出(包含除文本外的其他数据源)(&Q)");
inline const QString kChkNew = QStringLiteral("导出成一个新的报表(&N)");
inline const QString kDataOutFrame1 = QStringLiteral("导出");
inline const QString kDataOutLabel1 = QStringLiteral("导出为文件(&U)：");
// A description, a bar, then the patterns parted by semicolons. The list in brackets is only
// shown; the part after the bar does the filtering.
inline const QString kDataOutFilter =
    QStringLiteral("报表定义文件(*.RDA,*.RDB,*.RDC,*.RDD)|*.RDA;*.RDB;*.RDC;*.RDD");

// frmDataIn
inline const QString kDataInCaption = QStringLiteral("报表数据导入");
inline const QString kDataInFrame1 = QStringLiteral("导入");
inline const QString kDataInLabel1 = QStringLiteral("选择报表定义数据文件(&R)：");
// Unlike the export filter, this offers just the *.RDA file.
inline const QString kDataInFilter = QStringLiteral("报表定义文件(*.RDA)|*.RDA");

// Both
inline const QString kFileView = QStringLiteral("…");
inline const QString kOk = QStringLiteral("确定(&O)");
inline const QString kCancel = QStringLiteral("取消(&C)");

}  // namespace dialogs::text
