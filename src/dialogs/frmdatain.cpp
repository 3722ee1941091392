#include "dialogs/frmdatain.h"

#include "dialogs/dialog_texts.h"
#include "engine/cdatahandle.h"
#include "services/filedialog.h"
#include "services/ui/loginwindow.h"
#include "services/ui/qtfiledialog.h"
#include "state/modmain.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

namespace {

// The window's geometry in twips (1/1440 inch): left, top, width, height within the container.
struct Twips {
    int left, top, width, height;
};
constexpr int kClientWidth = 4005;
constexpr int kClientHeight = 1770;
constexpr int kFontPoints = 9;
constexpr Twips kFrame1{90, 120, 3795, 1095};
constexpr Twips kLabel1{150, 300, 2565, 225};
constexpr Twips kTxtFileName{120, 570, 3045, 315};
constexpr Twips kCmdFileView{3240, 570, 435, 315};
constexpr Twips kCmdOk{1230, 1350, 1245, 315};
constexpr Twips kCmdCancel{2640, 1350, 1245, 315};

constexpr double kTwipsPerInch = 1440.0;

// The length of a package extension (".RDA"), cut from a chosen file name.
constexpr qsizetype kExtensionLength = 4;

// Only blanks are cut, at both ends; other white space is part of the name.
QString blankTrimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' ')) ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' ')) --end;
    return text.mid(begin, end - begin);
}

frmDataIn::FileDialogFactory& fileDialogFactory() {
    static frmDataIn::FileDialogFactory factory;
    return factory;
}

}  // namespace

frmDataIn::FileDialogFactory frmDataIn::setFileDialogFactory(FileDialogFactory factory) {
    return std::exchange(fileDialogFactory(), std::move(factory));
}

frmDataIn::frmDataIn(QWidget* parent)
    // A fixed dialog border without minimise and maximise boxes; a tool window stays out of
    // the taskbar.
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmDataIn"));
    setWindowTitle(dialogs::text::kDataInCaption);
    // Qt text is Unicode, so the font needs no character set of its own.
    setFont(services::windowFont(kFontPoints));

    // Twips become pixels at the logical DPI of the screen the window starts on.
    const double dpiX = logicalDpiX();
    const double dpiY = logicalDpiY();
    const auto place = [dpiX, dpiY](QWidget* w, const Twips& t) {
        w->setGeometry(qRound(t.left * dpiX / kTwipsPerInch), qRound(t.top * dpiY / kTwipsPerInch),
                       qRound(t.width * dpiX / kTwipsPerInch),
                       qRound(t.height * dpiY / kTwipsPerInch));
    };
    setFixedSize(qRound(kClientWidth * dpiX / kTwipsPerInch),
                 qRound(kClientHeight * dpiY / kTwipsPerInch));

    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    // Created in tab order, so that the focus chain follows it.
    Frame1 = named(new QGroupBox(dialogs::text::kDataInFrame1, this), "Frame1");
    Label1 = named(new QLabel(dialogs::text::kDataInLabel1, Frame1), "Label1");
    txtFileName = named(new QLineEdit(Frame1), "txtFileName");
    cmdFileView = named(new QPushButton(dialogs::text::kFileView, Frame1), "cmdFileView");
    cmdOk = named(new QPushButton(dialogs::text::kOk, this), "cmdOk");
    cmdCancel = named(new QPushButton(dialogs::text::kCancel, this), "cmdCancel");

    place(Frame1, kFrame1);
    place(Label1, kLabel1);
    place(txtFileName, kTxtFileName);
    place(cmdFileView, kCmdFileView);
    place(cmdOk, kCmdOk);
    place(cmdCancel, kCmdCancel);

    QWidget::setTabOrder(txtFileName, cmdFileView);
    QWidget::setTabOrder(cmdFileView, cmdOk);
    QWidget::setTabOrder(cmdOk, cmdCancel);

    // The label's access key moves the focus to the file name box.
    Label1->setBuddy(txtFileName);
    cmdOk->setDefault(true);
    txtFileName->setFocus();

    connect(txtFileName, &QLineEdit::textChanged, this, &frmDataIn::txtFileName_Change);
    connect(cmdFileView, &QPushButton::clicked, this, &frmDataIn::cmdFileView_Click);
    connect(cmdOk, &QPushButton::clicked, this, &frmDataIn::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDataIn::cmdCancel_Click);
    // Esc and the close box reject the dialog, which is what cmdCancel does.

    const FileDialogFactory& factory = fileDialogFactory();
    dlgFileOpen_ = factory ? factory() : std::make_unique<services::QtFileDialog>();

    lastClosedAfterTransfer_ = false;
    Form_Load();
}

frmDataIn::~frmDataIn() = default;

void frmDataIn::Form_Load() {
    ModMain::gPackageBase.clear();
}

void frmDataIn::txtFileName_Change() {
    ModMain::gPackageBase = blankTrimmed(txtFileName->text());
}

void frmDataIn::cmdFileView_Click() {
    // Every failure here, a cancel among them, empties the name and ends the browse silently.
    try {
        dlgFileOpen_->CancelError = true;
        dlgFileOpen_->Flags = services::fileflags::HideReadOnly;
        dlgFileOpen_->Filter = dialogs::text::kDataInFilter;
        dlgFileOpen_->FilterIndex = 1;
        dlgFileOpen_->ShowOpen();
        txtFileName->setText(dlgFileOpen_->FileName);
        // The box keeps the extension; the package base is the name without its last four
        // characters, whatever they are. A shorter name is a failure like any other.
        const QString name = blankTrimmed(txtFileName->text());
        if (name.size() >= kExtensionLength) {
            ModMain::gPackageBase = name.left(name.size() - kExtensionLength);
            return;
        }
    } catch (...) {
    }
    txtFileName->clear();
    ModMain::gPackageBase.clear();
}

void frmDataIn::cmdOk_Click() {
    if (ModMain::gDataHandle().DataInOperate()) {
        lastClosedAfterTransfer_ = true;
        accept();
    }
}

void frmDataIn::cmdCancel_Click() {
    reject();
}
