#include "dialogs/frmdatain.h"

#include "dialogs/dialog_texts.h"
#include "dialogs/dialogsupport.h"
#include "engine/cdatahandle.h"
#include "services/filedialog.h"
#include "state/blanks.h"
#include "state/modmain.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

namespace {

using dialogs::named;
using services::TwipsRect;
using state::blankTrimmed;

// The window's geometry in twips (1/1440 inch): left, top, width, height within the container.
constexpr int kClientWidth = 4005;
constexpr int kClientHeight = 1770;
constexpr TwipsRect kFrame1{90, 120, 3795, 1095};
constexpr TwipsRect kLabel1{150, 300, 2565, 225};
constexpr TwipsRect kTxtFileName{120, 570, 3045, 315};
constexpr TwipsRect kCmdFileView{3240, 570, 435, 315};
constexpr TwipsRect kCmdOk{1230, 1350, 1245, 315};
constexpr TwipsRect kCmdCancel{2640, 1350, 1245, 315};

// The length of a package extension (".RDA"), cut from a chosen file name.
constexpr qsizetype kExtensionLength = 4;

}  // namespace

frmDataIn::FileDialogFactory frmDataIn::setFileDialogFactory(FileDialogFactory factory) {
    return dialogs::FileDialogs<frmDataIn>::set(std::move(factory));
}

frmDataIn::frmDataIn(QWidget* parent) : QDialog(parent, dialogs::dialogWindowFlags()) {
    const services::TwipsScale twips =
        dialogs::setUpDialog(*this, QStringLiteral("frmDataIn"), dialogs::text::kDataInCaption,
                             kClientWidth, kClientHeight);

    // Created in tab order, so that the focus chain follows it.
    Frame1 = named(new QGroupBox(dialogs::text::kDataInFrame1, this), "Frame1");
    Label1 = named(new QLabel(dialogs::text::kDataInLabel1, Frame1), "Label1");
    txtFileName = named(new QLineEdit(Frame1), "txtFileName");
    cmdFileView = named(new QPushButton(dialogs::text::kFileView, Frame1), "cmdFileView");
    cmdOk = named(new QPushButton(dialogs::text::kOk, this), "cmdOk");
    cmdCancel = named(new QPushButton(dialogs::text::kCancel, this), "cmdCancel");

    twips.place(Frame1, kFrame1);
    twips.place(Label1, kLabel1);
    twips.place(txtFileName, kTxtFileName);
    twips.place(cmdFileView, kCmdFileView);
    twips.place(cmdOk, kCmdOk);
    twips.place(cmdCancel, kCmdCancel);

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

    dlgFileOpen_ = dialogs::FileDialogs<frmDataIn>::make();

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
