// The export dialog frmDataOut and the import dialog frmDataIn, offscreen, with the scripted
// message box and file dialog, on the SQLite demo archive: the check-box combinations, OK in
// each mode, refusals, browsing, typed names, the facade's DataOut and DataIn, and the
// geometry of every control at a fixed DPI; browsing in Qt's own file dialog, in Qt's Chinese;
// the dialog verbs with bad input and without a display.
#include "db/recordset.h"
#include "dialogs/frmdatain.h"
#include "dialogs/frmdataout.h"
#include "dialogs/reportdataout_dialogs.h"
#include "engine/cdatahandle.h"
#include "engine/exportmodes.h"
#include "services/errorreporter.h"
#include "services/programfolder.h"
#include "services/scripted.h"
#include "services/ui/windowsystem.h"
#include "state/modmain.h"
#include "state/reportdataout.h"
#include "support/programrun.h"
#include "support/testdatabase.h"
#include "support/whenshown.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <functional>
#include <memory>
#include <optional>

// A file dialog choice: a name, or a cancel.
using Choice = std::optional<QString>;
Q_DECLARE_METATYPE(Choice)

namespace {

// The dialogs convert twips at the screen's logical DPI; the test runs at this one (set in
// main, before the application starts) so that the conversion is not the identity at 96 DPI.
constexpr int kFixedDpi = 144;

// A report of the demo archive with settings of every kind and both kinds of items.
const QString kDemoReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
const QString kDemoGroup = QStringLiteral("archive_description_jh");
const QString kFixedPackage = QStringLiteral("归档文件目录2016");

const QStringList kExtensions{".RDA", ".RDB", ".RDC", ".RDD"};

// Each dialog gets a fresh scripted file dialog; the test queues its choices and reads what
// was asked through the dialog's own control.
services::ScriptedFileDialog& scriptedDialog(services::FileDialog& d) {
    return static_cast<services::ScriptedFileDialog&>(d);
}

void queue(services::ScriptedFileDialog& d, const QList<Choice>& choices) {
    for (const Choice& c : choices) {
        if (c)
            d.queueChoice(*c);
        else
            d.queueCancel();
    }
}

// A click where the person would make it: on the box's indicator, which moves the focus to
// the box as the mouse does.
void clickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 3, box->height() / 2));
}

QCheckBox* box(frmDataOut& d, const QString& name) {
    QCheckBox* b = d.findChild<QCheckBox*>(name);
    if (!b) qFatal("no check box %s", qPrintable(name));
    return b;
}

QStringList checkedBoxes(frmDataOut& d) {
    QStringList names;
    for (QCheckBox* b : {d.ChkAll, d.ChkFormat1, d.ChkFormat2, d.ChkFormat3, d.ChkNew})
        if (b->isChecked()) names << b->objectName();
    return names;
}

qint64 count(db::Connection& c, const QString& sql) {
    QSqlQuery q(c.database());
    if (!q.exec(sql) || !q.next()) return -1;
    return q.value(0).toLongLong();
}

bool packageExists(const QString& base) {
    for (const QString& ext : kExtensions)
        if (!QFile::exists(base + ext)) return false;
    return true;
}

QString textOf(db::Recordset& rs, const char* column) {
    const adtg::Value& v = rs.field(QLatin1String(column)).value();
    const QString* s = v.get<QString>();
    return s ? *s : QString();
}

void showAndActivate(QWidget& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

using testsupport::whenShown;

// What Qt's own Chinese translation makes of one of its texts, read from the file itself.
QString qtChinese(const char* context, const char* text) {
    static const std::unique_ptr<QTranslator> qt = [] {
        auto t = std::make_unique<QTranslator>();
        if (!t->load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            qWarning(
                "qtbase_zh_CN.qm is missing: tools/install-deps.sh installs "
                "qt6-translations-l10n");
        return t;
    }();
    return qt->translate(context, text);
}

}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportOpensInDesignState();
    void importOpensInDesignState();
    void geometry_data();
    void geometry();
    void tabOrder_data();
    void tabOrder();

    void checkBoxes_data();
    void checkBoxes();
    void checkBoxesByKeyboard();

    void exportOk_data();
    void exportOk();
    void exportOkRefused();
    void exportUnknownReport_data();
    void exportUnknownReport();
    void exportBrowse_data();
    void exportBrowse();

    void importBrowse_data();
    void importBrowse();
    void typedName_data();
    void typedName();
    void importOk_data();
    void importOk();

    void facadeReturnsAfterClose_data();
    void facadeReturnsAfterClose();

    void browseInQtFileDialog_data();
    void browseInQtFileDialog();

    void dialogVerbsRefuseBadInput_data();
    void dialogVerbsRefuseBadInput();
    void dialogVerbsWithoutDisplay_data();
    void dialogVerbsWithoutDisplay();

private:
    // The demo archive as the host program hands it over: the facade's connection and report.
    void openArchive();

    std::unique_ptr<testsupport::TestDatabase> db_;
    db::ConnectionPtr conn_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<services::ScriptedMessageBox> box_;
    std::unique_ptr<services::MessageBoxScope> boxScope_;
};

void TestDialogs::initTestCase() {
    // As the programs do at start: the façade's DataOut and DataIn open these dialogs.
    dialogs::registerWindows();
    frmDataOut::setFileDialogFactory(
        [] { return std::make_unique<services::ScriptedFileDialog>(); });
    frmDataIn::setFileDialogFactory(
        [] { return std::make_unique<services::ScriptedFileDialog>(); });
    ModMain::gErrReporter().setEcho({});
}

void TestDialogs::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    box_ = std::make_unique<services::ScriptedMessageBox>();
    boxScope_ = std::make_unique<services::MessageBoxScope>(*box_);
    ModMain::gErrReporter().clearCalls();
}

void TestDialogs::cleanup() {
    ModMain::gDbConn.reset();
    conn_.reset();
    db_.reset();
    boxScope_.reset();
    box_.reset();
    dir_.reset();
    services::ProgramFolder::setOverride(QString());
}

void TestDialogs::openArchive() {
    db_ = std::make_unique<testsupport::TestDatabase>(QStringLiteral("sqlite"),
                                                      testsupport::Content::SchemaAndDemo);
    QVERIFY2(db_->isReady(), qPrintable(db_->problem()));
    conn_ = db_->connect();
    CReportDataOut facade;
    facade.Connection(conn_);
    facade.ReportId(kDemoReport);
    facade.ReportGroupid(kDemoGroup);
}

// ---- how the dialogs open ----

void TestDialogs::exportOpensInDesignState() {
    // Load resets what an earlier transfer left.
    ModMain::gFormatOnly = true;
    ModMain::gPackageBase = QStringLiteral("/left/over");
    frmDataOut d;
    QCOMPARE(ModMain::gFormatOnly, false);
    QCOMPARE(ModMain::gPackageBase, QString());
    showAndActivate(d);

    QCOMPARE(d.windowTitle(), QStringLiteral("报表数据导出"));
    QCOMPARE(checkedBoxes(d), QStringList{"ChkAll"});
    QCOMPARE(d.txtFileName->text(), QString());
    QCOMPARE(QApplication::focusWidget(), d.ChkAll);
    QVERIFY(d.cmdOk->isDefault());
    QVERIFY(!d.cmdCancel->isDefault());

    // A fixed dialog border: no minimise or maximise box, a close box, a fixed size, out of
    // the taskbar, centred on the screen.
    const Qt::WindowFlags f = d.windowFlags();
    QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
    QVERIFY(f & Qt::WindowCloseButtonHint);
    QCOMPARE(d.windowType(), Qt::Tool);
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QVERIFY(!d.parentWidget());
    const QPoint offCentre = d.frameGeometry().center() - d.screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 2, qPrintable(QString::number(offCentre.x())));

    QCOMPARE(d.font().families().value(0), QStringLiteral("宋体"));
    QCOMPARE(d.font().families().mid(1), (QStringList{"SimSun", "Noto Serif CJK SC"}));
    QCOMPARE(d.font().pointSize(), 9);
}

void TestDialogs::importOpensInDesignState() {
    ModMain::gPackageBase = QStringLiteral("/left/over");
    frmDataIn d;
    QCOMPARE(ModMain::gPackageBase, QString());
    showAndActivate(d);

    QCOMPARE(d.windowTitle(), QStringLiteral("报表数据导入"));
    QCOMPARE(d.txtFileName->text(), QString());
    QCOMPARE(QApplication::focusWidget(), d.txtFileName);
    QVERIFY(d.cmdOk->isDefault());
    const Qt::WindowFlags f = d.windowFlags();
    QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
    QCOMPARE(d.windowType(), Qt::Tool);
    QCOMPARE(d.minimumSize(), d.maximumSize());
    const QPoint offCentre = d.frameGeometry().center() - d.screen()->availableGeometry().center();
    QVERIFY(offCentre.manhattanLength() <= 2);
    QCOMPARE(d.font().families().value(0), QStringLiteral("宋体"));
    QCOMPARE(d.font().pointSize(), 9);
}

void TestDialogs::geometry_data() {
    QTest::addColumn<bool>("exportDialog");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");

    const auto row = [](bool out, const char* control, const char* container, const char* caption,
                        QRect twips) {
        QTest::addRow("%s/%s", out ? "frmDataOut" : "frmDataIn", control)
            << out << QString::fromLatin1(control) << QString::fromLatin1(container)
            << QString::fromUtf8(caption) << twips;
    };
    // The window itself: its client area.
    row(true, "frmDataOut", "", "报表数据导出", QRect(0, 0, 4545, 4110));
    row(true, "Frame2", "frmDataOut", "导出条件", QRect(180, 180, 4155, 2115));
    row(true, "ChkAll", "Frame2", "完全导出(&A)", QRect(240, 300, 3075, 315));
    row(true, "ChkFormat1", "Frame2", "格式导出(不包含任何数据源)(&E)", QRect(240, 640, 3675, 315));
    row(true, "ChkFormat2", "Frame2", "格式导出(除文本外，不包含其他数据源)(&S)",
        QRect(240, 1020, 3855, 255));
    row(true, "ChkFormat3", "Frame2", "格式导出(包含除文本外的其他数据源)(&Q)",
        QRect(240, 1320, 3795, 315));
    row(true, "ChkNew", "Frame2", "导出成一个新的报表(&N)", QRect(240, 1650, 2415, 315));
    row(true, "Frame1", "frmDataOut", "导出", QRect(180, 2400, 4155, 1095));
    row(true, "Label1", "Frame1", "导出为文件(&U)：", QRect(180, 300, 1785, 225));
    row(true, "txtFileName", "Frame1", "", QRect(180, 570, 3345, 315));
    row(true, "cmdFileView", "Frame1", "…", QRect(3600, 570, 435, 315));
    row(true, "cmdOk", "frmDataOut", "确定(&O)", QRect(1740, 3630, 1215, 315));
    row(true, "cmdCancel", "frmDataOut", "取消(&C)", QRect(3150, 3630, 1215, 315));

    row(false, "frmDataIn", "", "报表数据导入", QRect(0, 0, 4005, 1770));
    row(false, "Frame1", "frmDataIn", "导入", QRect(90, 120, 3795, 1095));
    row(false, "Label1", "Frame1", "选择报表定义数据文件(&R)：", QRect(150, 300, 2565, 225));
    row(false, "txtFileName", "Frame1", "", QRect(120, 570, 3045, 315));
    row(false, "cmdFileView", "Frame1", "…", QRect(3240, 570, 435, 315));
    row(false, "cmdOk", "frmDataIn", "确定(&O)", QRect(1230, 1350, 1245, 315));
    row(false, "cmdCancel", "frmDataIn", "取消(&C)", QRect(2640, 1350, 1245, 315));
}

void TestDialogs::geometry() {
    QFETCH(bool, exportDialog);
    QFETCH(QString, control);
    QFETCH(QString, container);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);

    std::unique_ptr<QDialog> d;
    if (exportDialog)
        d = std::make_unique<frmDataOut>();
    else
        d = std::make_unique<frmDataIn>();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));

    // Expected pixels from the DPI the dialog sees, which must be the fixed one.
    QCOMPARE(d->logicalDpiX(), kFixedDpi);
    QCOMPARE(d->logicalDpiY(), kFixedDpi);
    const auto px = [&d](int t, bool horizontal) {
        return qRound(t * double(horizontal ? d->logicalDpiX() : d->logicalDpiY()) / 1440.0);
    };
    const QRect expected(px(twips.left(), true), px(twips.top(), false), px(twips.width(), true),
                         px(twips.height(), false));

    if (container.isEmpty()) {
        QCOMPARE(d->objectName(), control);
        QCOMPARE(d->windowTitle(), caption);
        QCOMPARE(d->size(), expected.size());  // the client area
        return;
    }
    QWidget* w = d->findChild<QWidget*>(control);
    QVERIFY(w);
    QCOMPARE(w->parentWidget()->objectName(), container);
    QCOMPARE(w->geometry(), expected);
    QVERIFY(w->isVisible());
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        text = g->title();
    else if (auto* l = qobject_cast<QLabel*>(w))
        text = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        text = e->text();
    QCOMPARE(text, caption);
}

void TestDialogs::tabOrder_data() {
    QTest::addColumn<bool>("exportDialog");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("frmDataOut") << true << QStringList{"ChkAll",      "ChkFormat1", "ChkFormat2",
                                                       "ChkFormat3",  "ChkNew",     "txtFileName",
                                                       "cmdFileView", "cmdOk",      "cmdCancel",
                                                       "ChkAll"};
    QTest::newRow("frmDataIn") << false
                               << QStringList{"txtFileName", "cmdFileView", "cmdOk", "cmdCancel",
                                              "txtFileName"};
}

void TestDialogs::tabOrder() {
    QFETCH(bool, exportDialog);
    QFETCH(QStringList, order);
    std::unique_ptr<QDialog> d;
    if (exportDialog)
        d = std::make_unique<frmDataOut>();
    else
        d = std::make_unique<frmDataIn>();
    showAndActivate(*d);
    QStringList seen{QApplication::focusWidget()->objectName()};
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(seen, order);

    // The label's access key moves the focus to the file name box.
    auto* label = d->findChild<QLabel*>(QStringLiteral("Label1"));
    QCOMPARE(label->buddy(), d->findChild<QLineEdit*>(QStringLiteral("txtFileName")));
}

// ---- the check boxes ----

void TestDialogs::checkBoxes_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("focusToAll");

    const QString all = QStringLiteral("ChkAll");
    const QString f1 = QStringLiteral("ChkFormat1");
    const QString f2 = QStringLiteral("ChkFormat2");
    const QString f3 = QStringLiteral("ChkFormat3");
    const QString nw = QStringLiteral("ChkNew");
    const QStringList toggles{all, f1, f2, f3, nw};
    // Every combination that can arise and, per box toggled, the combination after it; a
    // leading "*" marks the moves of the focus to ChkAll.
    const QList<std::pair<QStringList, QStringList>> table{
        {{all}, {"ChkAll", "ChkFormat1", "ChkFormat2", "ChkFormat3", "ChkNew"}},
        {{f1}, {"ChkAll", "*ChkAll", "ChkFormat2", "ChkFormat3", "ChkFormat1+ChkNew"}},
        {{f2}, {"ChkAll", "ChkFormat1", "*ChkAll", "ChkFormat3", "ChkFormat2+ChkNew"}},
        {{f3}, {"ChkAll", "ChkFormat1", "ChkFormat2", "*ChkAll", "ChkFormat3+ChkNew"}},
        {{nw},
         {"ChkAll", "ChkFormat1+ChkNew", "ChkFormat2+ChkNew", "ChkFormat3+ChkNew", "*ChkAll"}},
        {{f1, nw}, {"ChkAll", "ChkNew", "ChkFormat2+ChkNew", "ChkFormat3+ChkNew", "ChkFormat1"}},
        {{f2, nw}, {"ChkAll", "ChkFormat1+ChkNew", "ChkNew", "ChkFormat3+ChkNew", "ChkFormat2"}},
        {{f3, nw}, {"ChkAll", "ChkFormat1+ChkNew", "ChkFormat2+ChkNew", "ChkNew", "ChkFormat3"}},
    };
    for (const auto& [before, results] : table) {
        for (qsizetype i = 0; i < toggles.size(); ++i) {
            QString result = results[i];
            const bool focusToAll = result.startsWith(QLatin1Char('*'));
            if (focusToAll) result.remove(0, 1);
            QTest::addRow("%s/%s", qPrintable(before.join('+')), qPrintable(toggles[i]))
                << before << toggles[i] << result.split(QLatin1Char('+')) << focusToAll;
        }
    }
}

void TestDialogs::checkBoxes() {
    QFETCH(QStringList, before);
    QFETCH(QString, toggle);
    QFETCH(QStringList, after);
    QFETCH(bool, focusToAll);

    frmDataOut d;
    showAndActivate(d);
    // The person reaches the starting combination from the design state by clicking its boxes.
    for (const QString& name : before)
        if (name != QLatin1String("ChkAll")) clickBox(box(d, name));
    QCOMPARE(checkedBoxes(d), before);

    QCheckBox* toggled = box(d, toggle);
    clickBox(toggled);
    QCOMPARE(checkedBoxes(d), after);
    QCOMPARE(QApplication::focusWidget(), focusToAll ? d.ChkAll : toggled);
}

void TestDialogs::checkBoxesByKeyboard() {
    frmDataOut d;
    showAndActivate(d);
    // The space bar toggles the box that has the focus.
    QTest::keyClick(d.ChkAll, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d.ChkFormat1);
    QTest::keyClick(d.ChkFormat1, Qt::Key_Space);
    QCOMPARE(checkedBoxes(d), QStringList{"ChkFormat1"});
    // Unchecking the only format box by the keyboard checks ChkAll and moves the focus there.
    QTest::keyClick(d.ChkFormat1, Qt::Key_Space);
    QCOMPARE(checkedBoxes(d), QStringList{"ChkAll"});
    QCOMPARE(QApplication::focusWidget(), d.ChkAll);
    // An access key toggles its box.
    QTest::keyClick(&d, Qt::Key_N, Qt::AltModifier);
    QTRY_COMPARE(checkedBoxes(d), QStringList{"ChkNew"});
}

// ---- OK of the export dialog ----

void TestDialogs::exportOk_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("infoFilter");
    QTest::addColumn<QString>("dataFilter");
    QTest::addColumn<bool>("formatOnly");
    QTest::addColumn<bool>("newReport");

    const QString noSource = QStringLiteral(
        " and info_type <>'SQL_ORDER' and info_type <>'SQL_WHERE' "
        " and info_type <>'SQL_SELECT' and info_type <>'TABLES_NAME'");
    const QString textOnly = QStringLiteral(
        " and info_type <>'SQL_ORDER' and info_type <>'SQL_WHERE'  "
        " and info_type <>'SQL_SELECT' and info_type <>'TABLES_NAME'");
    const QString none = QStringLiteral(" and 1=2");
    const QString textItems = QStringLiteral(" and data_description1 like '%@A%'");
    const QString otherItems = QStringLiteral("  and data_description1 not like '%@A%'");

    for (const bool asNew : {false, true}) {
        const QStringList extra = asNew ? QStringList{"ChkNew"} : QStringList{};
        const char* suffix = asNew ? "+ChkNew" : "";
        QTest::addRow("ChkAll%s", asNew ? "->ChkNew" : "")
            << extra << QString() << QString() << false << asNew;
        QTest::addRow("ChkFormat1%s", suffix)
            << QStringList{"ChkFormat1"} + extra << noSource << none << true << asNew;
        QTest::addRow("ChkFormat2%s", suffix)
            << QStringList{"ChkFormat2"} + extra << textOnly << textItems << true << asNew;
        QTest::addRow("ChkFormat3%s", suffix)
            << QStringList{"ChkFormat3"} + extra << QString() << otherItems << false << asNew;
    }
}

void TestDialogs::exportOk() {
    QFETCH(QStringList, clicks);
    QFETCH(QString, infoFilter);
    QFETCH(QString, dataFilter);
    QFETCH(bool, formatOnly);
    QFETCH(bool, newReport);
    openArchive();

    // What an earlier export left must not leak into this one.
    ModMain::gInfoFilter = QStringLiteral(" and stale");
    ModMain::gDataFilter = QStringLiteral(" and stale");
    ModMain::gNewReportId = QStringLiteral("STALE");

    frmDataOut d;
    showAndActivate(d);
    for (const QString& name : clicks) clickBox(box(d, name));
    const QString base = dir_->filePath(QStringLiteral("export pkg"));
    QTest::keyClicks(d.txtFileName, base);
    QTest::mouseClick(d.cmdOk, Qt::LeftButton);

    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(frmDataOut::lastClosedAfterTransfer());
    QCOMPARE(ModMain::gInfoFilter, infoFilter);
    QCOMPARE(ModMain::gDataFilter, dataFilter);
    QCOMPARE(ModMain::gFormatOnly, formatOnly);
    QCOMPARE(ModMain::gPackageBase, base);
    if (newReport)
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$"))
                    .match(ModMain::gNewReportId)
                    .hasMatch());
    else
        QCOMPARE(ModMain::gNewReportId, QString());
    QVERIFY(box_->messages().isEmpty());
    QVERIFY(ModMain::gErrReporter().calls().isEmpty());

    // The package holds the report under its new or its own id, without its group in the
    // format modes, and the rows that the conditions let through.
    QVERIFY(packageExists(base));
    db::Recordset index;
    index.openFile(base + QStringLiteral(".RDA"));
    QCOMPARE(index.recordCount(), 1);
    QCOMPARE(textOf(index, "report_id"), newReport ? ModMain::gNewReportId : kDemoReport);
    QCOMPARE(textOf(index, "report_group_id"), formatOnly ? QString() : kDemoGroup);
    const QString where = QStringLiteral(" where report_id = '%1'").arg(kDemoReport);
    db::Recordset info;
    info.openFile(base + QStringLiteral(".RDB"));
    QCOMPARE(info.recordCount(),
             count(*conn_, "select count(*) from report_info" + where + infoFilter));
    db::Recordset data;
    data.openFile(base + QStringLiteral(".RDD"));
    QCOMPARE(data.recordCount(),
             count(*conn_, "select count(*) from report_data" + where + dataFilter));
    QVERIFY(data.recordCount() < count(*conn_, "select count(*) from report_data" + where) ||
            dataFilter.isEmpty());
}

void TestDialogs::exportOkRefused() {
    openArchive();
    frmDataOut d;
    showAndActivate(d);
    clickBox(d.ChkFormat2);
    clickBox(d.ChkNew);
    const QString missingFolder = dir_->filePath(QStringLiteral("missing/package"));
    QTest::keyClicks(d.txtFileName, missingFolder);

    QTest::mouseClick(d.cmdOk, Qt::LeftButton);
    // The checks refused the target and told why; the dialog stays open with its settings.
    QVERIFY(d.isVisible());
    QVERIFY(!frmDataOut::lastClosedAfterTransfer());
    QCOMPARE(box_->messages().size(), 1);
    QCOMPARE(checkedBoxes(d), (QStringList{"ChkFormat2", "ChkNew"}));
    QCOMPARE(d.txtFileName->text(), missingFolder);
    const QString firstId = ModMain::gNewReportId;
    QCOMPARE(firstId.size(), 32);

    // A second OK recomputes every setting and asks for another id.
    ModMain::gInfoFilter.clear();
    QTest::mouseClick(d.cmdOk, Qt::LeftButton);
    QVERIFY(d.isVisible());
    QCOMPARE(box_->messages().size(), 2);
    QCOMPARE(ModMain::gNewReportId.size(), 32);
    QVERIFY(ModMain::gNewReportId != firstId);
    QVERIFY(!ModMain::gInfoFilter.isEmpty());

    // With a folder that exists the same dialog exports and closes.
    d.txtFileName->setText(dir_->filePath(QStringLiteral("package")));
    QTest::mouseClick(d.cmdOk, Qt::LeftButton);
    QVERIFY(!d.isVisible());
    QVERIFY(packageExists(dir_->filePath(QStringLiteral("package"))));
}

// A report the archive does not have: OK tells so and the dialog stays open, the old package
// untouched and nobody asked about it; once the host sets a report that is there, the same
// dialog replaces the package and closes.
void TestDialogs::exportUnknownReport_data() {
    testsupport::addBackendRows();
}

void TestDialogs::exportUnknownReport() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
    conn_ = db.connect();
    CReportDataOut facade;
    facade.Connection(conn_);
    facade.ReportId(QStringLiteral("NO-SUCH-REPORT"));
    const QString base = dir_->filePath(QStringLiteral("package"));
    for (const QString& ext : kExtensions) {
        QFile f(base + ext);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("old") == 3);
    }

    frmDataOut d;
    showAndActivate(d);
    QTest::keyClicks(d.txtFileName, base);
    QTest::mouseClick(d.cmdOk, Qt::LeftButton);

    QVERIFY(d.isVisible());
    QVERIFY(!frmDataOut::lastClosedAfterTransfer());
    QCOMPARE(box_->messages().size(), 1);
    const services::ScriptedMessageBox::Message& m = box_->messages().first();
    QCOMPARE(m.text, QStringLiteral("报表“NO-SUCH-REPORT”不存在。"));
    QCOMPARE(m.title, QStringLiteral("提示信息"));
    QCOMPARE(m.icon, services::MsgIcon::Information);
    QCOMPARE(m.buttons, services::MsgButtons::OK);
    for (const QString& ext : kExtensions) {
        QFile f(base + ext);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
    }
    QVERIFY(ModMain::gErrReporter().calls().isEmpty());

    facade.ReportId(kDemoReport);
    box_->queueAnswer(services::MsgAnswer::Yes);
    QTest::mouseClick(d.cmdOk, Qt::LeftButton);
    QVERIFY(!d.isVisible());
    QVERIFY(frmDataOut::lastClosedAfterTransfer());
    QCOMPARE(box_->messages().size(), 2);
    QCOMPARE(box_->messages().last().text, QStringLiteral("文件已经存在，是否覆盖原文件？"));
    db::Recordset index;
    index.openFile(base + QStringLiteral(".RDA"));
    QCOMPARE(index.recordCount(), 1);
    QCOMPARE(textOf(index, "report_id"), kDemoReport);
    QVERIFY(ModMain::gErrReporter().calls().isEmpty());
    ModMain::gDbConn.reset();
    conn_.reset();
}

// ---- browsing ----

void TestDialogs::exportBrowse_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<Choice>>("choices");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("base");

    const QString chosen = QStringLiteral("/data/out/月报 表.RDA");
    QTest::newRow("confirmed") << QString() << QList<Choice>{chosen} << chosen << chosen;
    QTest::newRow("confirmed with blanks")
        << QString() << QList<Choice>{"  /data/out/pkg  "} << "  /data/out/pkg  "
        << "/data/out/pkg";
    // The save dialog starts without a name and keeps none, so a first cancel empties the box.
    QTest::newRow("cancelled before any choice")
        << "/typed/name" << QList<Choice>{std::nullopt} << QString() << QString();
    // A cancel puts back the name last confirmed in this opening of the dialog.
    QTest::newRow("cancelled after a choice")
        << QString() << QList<Choice>{chosen, std::nullopt} << chosen << chosen;
}

void TestDialogs::exportBrowse() {
    QFETCH(QString, typed);
    QFETCH(QList<Choice>, choices);
    QFETCH(QString, box);
    QFETCH(QString, base);

    frmDataOut d;
    showAndActivate(d);
    services::ScriptedFileDialog& dlg = scriptedDialog(d.dlgFileSave());
    queue(dlg, choices);
    if (!typed.isEmpty()) QTest::keyClicks(d.txtFileName, typed);
    for (qsizetype i = 0; i < choices.size(); ++i) {
        if (i > 0) d.txtFileName->setText(QStringLiteral("/typed/in/between"));
        QTest::mouseClick(d.cmdFileView, Qt::LeftButton);
    }

    QCOMPARE(d.txtFileName->text(), box);
    QCOMPARE(ModMain::gPackageBase, base);
    QCOMPARE(dlg.requests().size(), choices.size());
    for (const services::FileDialogRequest& r : dlg.requests()) {
        QCOMPARE(r.mode, services::FileDialogRequest::Mode::Save);
        QCOMPARE(r.filter,
                 QStringLiteral("报表定义文件(*.RDA,*.RDB,*.RDC,*.RDD)|*.RDA;*.RDB;*.RDC;*.RDD"));
        QCOMPARE(r.flags, 0);
        QCOMPARE(r.selectedFilter, 0);
    }
    // A cancel raises nothing here.
    QCOMPARE(dlg.CancelError, false);
    QCOMPARE(dlg.FilterIndex, 0);
}

void TestDialogs::importBrowse_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("base");

    QTest::newRow("package file") << QString() << Choice("/data/in/归档 目录.RDA")
                                  << "/data/in/归档 目录.RDA"
                                  << "/data/in/归档 目录";
    // The last four characters go, whatever they are, after the blanks.
    QTest::newRow("blanks and another extension")
        << QString() << Choice(" /data/in/pkg.rdb  ") << " /data/in/pkg.rdb  "
        << "/data/in/pkg";
    QTest::newRow("no extension") << QString() << Choice("/data/in/package") << "/data/in/package"
                                  << "/data/in/pac";
    QTest::newRow("four characters") << QString() << Choice(".RDA") << ".RDA" << QString();
    // Too short to lose four characters: a failure, which empties the box.
    QTest::newRow("three characters") << QString() << Choice("  a.b ") << QString() << QString();
    QTest::newRow("cancelled") << "/typed/name.RDA" << Choice() << QString() << QString();
}

void TestDialogs::importBrowse() {
    QFETCH(QString, typed);
    QFETCH(Choice, choice);
    QFETCH(QString, box);
    QFETCH(QString, base);

    frmDataIn d;
    showAndActivate(d);
    services::ScriptedFileDialog& dlg = scriptedDialog(d.dlgFileOpen());
    queue(dlg, {choice});
    if (!typed.isEmpty()) QTest::keyClicks(d.txtFileName, typed);
    QTest::mouseClick(d.cmdFileView, Qt::LeftButton);

    QCOMPARE(d.txtFileName->text(), box);
    QCOMPARE(ModMain::gPackageBase, base);
    QCOMPARE(dlg.requests().size(), 1);
    const services::FileDialogRequest& r = dlg.requests().constFirst();
    QCOMPARE(r.mode, services::FileDialogRequest::Mode::Open);
    QCOMPARE(r.filter, QStringLiteral("报表定义文件(*.RDA)|*.RDA"));
    QCOMPARE(r.flags, 4);
    QCOMPARE(r.selectedFilter, 0);
    QCOMPARE(dlg.FilterIndex, 1);
    QCOMPARE(dlg.CancelError, true);
    QVERIFY(box_->messages().isEmpty());
}

void TestDialogs::typedName_data() {
    QTest::addColumn<bool>("exportDialog");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("base");
    for (const bool out : {true, false}) {
        const char* dialog = out ? "frmDataOut" : "frmDataIn";
        // Blanks go at both ends, never inside; other white space is part of the name.
        QTest::addRow("%s/blanks", dialog) << out << "   /data/my package  "
                                           << "/data/my package";
        QTest::addRow("%s/ideographic blank", dialog)
            << out << QStringLiteral("\u3000/data/pkg\u3000 ")
            << QStringLiteral("\u3000/data/pkg\u3000");
        // A typed name keeps its extension: the engine cuts it.
        QTest::addRow("%s/extension", dialog) << out << " /data/pkg.RDA"
                                              << "/data/pkg.RDA";
        QTest::addRow("%s/blanks only", dialog) << out << "   " << QString();
    }
}

void TestDialogs::typedName() {
    QFETCH(bool, exportDialog);
    QFETCH(QString, typed);
    QFETCH(QString, base);
    std::unique_ptr<QDialog> d;
    if (exportDialog)
        d = std::make_unique<frmDataOut>();
    else
        d = std::make_unique<frmDataIn>();
    showAndActivate(*d);
    auto* box = d->findChild<QLineEdit*>(QStringLiteral("txtFileName"));
    // Keys for plain text; other characters come in as an input method or a paste would.
    bool plain = true;
    for (const QChar c : typed) plain = plain && c.unicode() < 0x80;
    if (plain)
        QTest::keyClicks(box, typed);
    else
        box->insert(typed);
    QCOMPARE(box->text(), typed);
    QCOMPARE(ModMain::gPackageBase, base);
}

// ---- OK of the import dialog ----

void TestDialogs::importOk_data() {
    QTest::addColumn<QString>("how");  // "empty", "browsed", "typed", "missing"
    QTest::newRow("empty box: the fixed package") << "empty";
    QTest::newRow("browsed package") << "browsed";
    QTest::newRow("typed name with extension") << "typed";
    QTest::newRow("missing package") << "missing";
}

void TestDialogs::importOk() {
    QFETCH(QString, how);
    openArchive();

    // A package of the demo report under a new id, once beside the program as the fixed
    // package and once in a folder of its own.
    const QString programDir = dir_->filePath(QStringLiteral("bin"));
    const QString otherDir = dir_->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(programDir));
    QVERIFY(QDir().mkpath(otherDir));
    services::ProgramFolder::setOverride(programDir);
    const QString fixedBase =
        QDir::toNativeSeparators(programDir + QLatin1Char('/') + kFixedPackage);
    const QString otherBase = QDir::toNativeSeparators(otherDir + QStringLiteral("/other pkg"));
    QString newId;
    for (const QString& base : {fixedBase, otherBase}) {
        engine::prepareExport(engine::ExportMode::Complete, true);
        if (base == otherBase) newId = ModMain::gNewReportId;
        ModMain::gPackageBase = base;
        QVERIFY(ModMain::gDataHandle().DataOutOperate());
        QVERIFY(packageExists(base));
    }
    const QString fixedId = [&] {
        db::Recordset rs;
        rs.openFile(fixedBase + QStringLiteral(".RDA"));
        return textOf(rs, "report_id");
    }();
    QVERIFY(box_->messages().isEmpty());

    frmDataIn d;
    showAndActivate(d);
    QString expectedId;
    if (how == QLatin1String("empty")) {
        expectedId = fixedId;
    } else if (how == QLatin1String("browsed")) {
        scriptedDialog(d.dlgFileOpen()).queueChoice(otherBase + QStringLiteral(".RDA"));
        QTest::mouseClick(d.cmdFileView, Qt::LeftButton);
        QCOMPARE(ModMain::gPackageBase, otherBase);
        expectedId = newId;
    } else if (how == QLatin1String("typed")) {
        QTest::keyClicks(d.txtFileName, QStringLiteral("  ") + otherBase + QStringLiteral(".RDA"));
        expectedId = newId;
    } else {
        QTest::keyClicks(d.txtFileName, otherDir + QStringLiteral("/nothing"));
    }
    const QString where =
        QStringLiteral("select count(*) from report_index where report_id = '%1'");
    QTest::mouseClick(d.cmdOk, Qt::LeftButton);

    if (expectedId.isEmpty()) {
        // Refused with the engine's message; the dialog stays open and may be confirmed again.
        QVERIFY(d.isVisible());
        QVERIFY(!frmDataIn::lastClosedAfterTransfer());
        QCOMPARE(box_->messages().size(), 1);
        QCOMPARE(count(*conn_, where.arg(fixedId)), 0);
        QCOMPARE(count(*conn_, where.arg(newId)), 0);
        d.txtFileName->clear();
        QTest::mouseClick(d.cmdOk, Qt::LeftButton);
        expectedId = fixedId;
    }
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(frmDataIn::lastClosedAfterTransfer());
    QVERIFY(ModMain::gErrReporter().calls().isEmpty());
    QCOMPARE(count(*conn_, where.arg(expectedId)), 1);
    // Only the named package was imported.
    QCOMPARE(count(*conn_, where.arg(expectedId == fixedId ? newId : fixedId)), 0);
}

// ---- the facade ----

void TestDialogs::facadeReturnsAfterClose_data() {
    QTest::addColumn<bool>("exportDialog");
    QTest::addColumn<QString>("close");  // "cancel", "escape", "close box", "ok"
    QTest::addColumn<bool>("transferred");
    for (const bool out : {true, false}) {
        const char* dialog = out ? "DataOut" : "DataIn";
        QTest::addRow("%s/cmdCancel", dialog) << out << "cancel" << false;
        QTest::addRow("%s/Esc", dialog) << out << "escape" << false;
        QTest::addRow("%s/close box", dialog) << out << "close box" << false;
        QTest::addRow("%s/Enter on OK", dialog) << out << "ok" << true;
    }
}

void TestDialogs::facadeReturnsAfterClose() {
    QFETCH(bool, exportDialog);
    QFETCH(QString, close);
    QFETCH(bool, transferred);
    openArchive();
    const QString base = dir_->filePath(QStringLiteral("package"));
    if (!exportDialog) {
        // The import's package: the demo report under a new id.
        engine::prepareExport(engine::ExportMode::Complete, true);
        ModMain::gPackageBase = base;
        QVERIFY(ModMain::gDataHandle().DataOutOperate());
    }

    // While the dialog is open, the facade's call has not returned yet.
    bool returned = false;
    bool sawDialog = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || returned) return;
        sawDialog = d->isVisible() && !d->parentWidget() &&
                    d->objectName() == (exportDialog ? "frmDataOut" : "frmDataIn");
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("txtFileName"));
        if (close == QLatin1String("cancel")) {
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cmdCancel")),
                              Qt::LeftButton);
        } else if (close == QLatin1String("escape")) {
            QTest::keyClick(name, Qt::Key_Escape);
        } else if (close == QLatin1String("close box")) {
            d->close();
        } else {
            QTest::keyClicks(name, exportDialog ? base : base + QStringLiteral(".RDA"));
            QTest::keyClick(name, Qt::Key_Return);
        }
        // Whatever did not close it, the test must not hang on it.
        if (d->isVisible()) d->reject();
    });

    CReportDataOut facade;
    if (exportDialog)
        facade.DataOut();
    else
        facade.DataIn();
    returned = true;

    QVERIFY(sawDialog);
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<QDialog*>(w));
    QCOMPARE(
        exportDialog ? frmDataOut::lastClosedAfterTransfer() : frmDataIn::lastClosedAfterTransfer(),
        transferred);
    if (exportDialog) QCOMPARE(packageExists(base), transferred);
    QVERIFY(box_->messages().isEmpty());
}

// ---- the verbs that open the dialogs ----

void TestDialogs::dialogVerbsRefuseBadInput_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("stderrHas");
    const QString badDb = QStringLiteral("postgresql://archive:geheim-42@127.0.0.1:1/none");
    QTest::newRow("export-dialog without --report")
        << QStringList{"export-dialog", "--db", "sqlite:x.db"} << "--report is required";
    QTest::newRow("import-dialog without --group")
        << QStringList{"import-dialog", "--db", "sqlite:x.db"} << "--group is required";
    QTest::newRow("export-dialog, stray argument")
        << QStringList{"export-dialog", "--db", "sqlite:x.db", "--report", "R", "more"}
        << "unexpected argument";
    QTest::newRow("export-dialog, no connection")
        << QStringList{"export-dialog", "--db", badDb, "--report", "R"} << "export-dialog: ";
    QTest::newRow("import-dialog, no connection")
        << QStringList{"import-dialog", "--db", badDb, "--group", "G"} << "import-dialog: ";
}

void TestDialogs::dialogVerbsRefuseBadInput() {
    QFETCH(QStringList, args);
    QFETCH(QString, stderrHas);
    QProcess p;
    p.setWorkingDirectory(dir_->path());
    p.start(QStringLiteral(REPORTPACK_CLI), args);
    QVERIFY(p.waitForFinished());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QVERIFY2(err.contains(stderrHas), qPrintable(err));
    QVERIFY2(!err.contains(QLatin1String("geheim-42")), qPrintable(err));
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("x.db"))));
}

// The browse buttons with Qt's own file dialog in a folder of long package names: the filter
// reads as the dialog's own text, without Qt's pattern list after it; the dialog speaks Qt's
// Chinese; every column of the list is wide enough for what it shows; the chosen file comes
// back into the name box.
void TestDialogs::browseInQtFileDialog_data() {
    QTest::addColumn<bool>("exportDialog");
    QTest::addColumn<QString>("filter");  // as the filter box shows it
    QTest::addColumn<int>("listed");      // of the folder's eight files
    QTest::newRow("frmDataOut") << true << "报表定义文件(*.RDA,*.RDB,*.RDC,*.RDD)" << 8;
    QTest::newRow("frmDataIn") << false << "报表定义文件(*.RDA)" << 2;
}

void TestDialogs::browseInQtFileDialog() {
    QFETCH(bool, exportDialog);
    QFETCH(QString, filter);
    QFETCH(int, listed);
    // The column widths that an earlier file dialog kept would hide what the dialog does.
    QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
        .remove(QStringLiteral("FileDialog"));
    const QString name = QStringLiteral("归档文件目录2016年度全宗卷内文件级目录汇总表（含备考表）");
    for (const QString& n : {name, QStringLiteral("a")}) {
        for (const QString& ext : kExtensions) {
            QFile f(dir_->filePath(n + ext));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    const QString chosen = dir_->filePath(name + QStringLiteral(".RDA"));
    const auto outFactory = frmDataOut::setFileDialogFactory({});
    const auto inFactory = frmDataIn::setFileDialogFactory({});
    std::unique_ptr<QDialog> d;
    if (exportDialog)
        d = std::make_unique<frmDataOut>();
    else
        d = std::make_unique<frmDataIn>();
    frmDataOut::setFileDialogFactory(outFactory);
    frmDataIn::setFileDialogFactory(inFactory);
    showAndActivate(*d);

    bool shown = false;
    whenShown<QFileDialog>([&](QFileDialog* f) {
        shown = true;
        // Whatever the checks find, the dialog closes in the end.
        const auto close = qScopeGuard([f] {
            if (f->isVisible()) f->reject();
        });
        f->setDirectory(dir_->path());
        const auto* types = f->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        QCOMPARE(types->count(), 1);
        QCOMPARE(types->currentText(), filter);

        QCOMPARE(f->findChild<QLabel*>(QStringLiteral("lookInLabel"))->text(),
                 qtChinese("QFileDialog", "Look in:"));
        QVERIFY(qtChinese("QFileDialog", "Look in:") != QLatin1String("Look in:"));
        const auto* buttons = f->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(),
                 qtChinese("QPlatformTheme", "Cancel"));
        QAbstractButton* accept = nullptr;
        for (QAbstractButton* b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) accept = b;
        QVERIFY(accept);
        QCOMPARE(accept->text(), qtChinese("QFileDialog", exportDialog ? "&Save" : "&Open"));

        auto* list = f->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(list);
        QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(),
                 qtChinese("QFileSystemModel", "Name"));
        const QAbstractItemView& view = *list;
        const auto fits = [&] {
            if (list->model()->rowCount(list->rootIndex()) != listed) return false;
            for (int c = 0; c < list->header()->count(); ++c)
                if (list->header()->sectionSize(c) < view.sizeHintForColumn(c)) return false;
            return true;
        };
        QTRY_VERIFY2(fits(), qPrintable(QStringLiteral("name column %1 wide, its names %2")
                                            .arg(list->header()->sectionSize(0))
                                            .arg(view.sizeHintForColumn(0))));
        // The columns stand side by side, unless the dialog took the screen's whole width.
        QVERIFY(list->header()->length() <= list->viewport()->width() ||
                f->frameGeometry().width() >= f->screen()->availableGeometry().width());

        // The person clicks the package in the list, then Open or Save.
        const QModelIndex package = f->findChild<QFileSystemModel*>()->index(chosen);
        QVERIFY(package.isValid());
        list->scrollTo(package);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(package).center());
        QTest::mouseClick(accept, Qt::LeftButton);
    });
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cmdFileView")), Qt::LeftButton);

    QVERIFY(shown);
    QCOMPARE(d->findChild<QLineEdit*>(QStringLiteral("txtFileName"))->text(),
             QDir::toNativeSeparators(chosen));
}

void TestDialogs::dialogVerbsWithoutDisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("environment");
    const QList<std::pair<const char*, QStringList>> environments{
        {"no display variables", {}},
        {"X11 chosen, no display", {"QT_QPA_PLATFORM=xcb"}},
        {"a platform Qt does not have", {"QT_QPA_PLATFORM=nosuchplatform"}},
    };
    for (const auto& [label, environment] : environments) {
        QTest::addRow("export-dialog, %s", label)
            << QStringList{"export-dialog", "--db", "sqlite:x.db", "--report", kDemoReport}
            << environment;
        QTest::addRow("import-dialog, %s", label)
            << QStringList{"import-dialog", "--db", "sqlite:x.db", "--group", kDemoGroup}
            << environment;
        QTest::addRow("export-dialog --help, %s", label)
            << QStringList{"export-dialog", "--help"} << environment;
        QTest::addRow("import-dialog --help, %s", label)
            << QStringList{"import-dialog", "--help"} << environment;
    }
}

// Without a display a dialog verb still gives its help, and otherwise ends with exit code 2 and
// one line that says what helps, before it opens the database; never with Qt's abort.
void TestDialogs::dialogVerbsWithoutDisplay() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, environment);
    const QString verb = args.first();
    QProcess p;
    p.setWorkingDirectory(dir_->path());
    p.setProcessEnvironment(testsupport::withoutDisplay(environment));
    p.start(QStringLiteral(REPORTPACK_CLI), args);
    QVERIFY(p.waitForFinished());
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    if (args.contains(QLatin1String("--help"))) {
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(out.startsWith(QStringLiteral("Usage: reportpack ") + verb), qPrintable(out));
        QCOMPARE(err, QString());
        return;
    }
    QCOMPARE(p.exitCode(), 2);
    QCOMPARE(err, QStringLiteral("reportpack: %1: no display to open the dialog on; run it inside "
                                 "a virtual X server (xvfb-run -a reportpack %1 ...), or use the "
                                 "verbs that need no display: export, import, upgrade\n")
                      .arg(verb));
    QCOMPARE(out, QString());
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("x.db"))));
}

int main(int argc, char* argv[]) {
    // Unscaled, so that the widgets see the screen's DPI itself.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_FONT_DPI", QByteArray::number(kFixedDpi));
    QApplication app(argc, argv);
    // As the dialog verbs do: Qt's own texts in Chinese.
    services::installQtTranslation(app);
    TestDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogs.moc"
