#include "dialogs/frmdataout.h"

#include "dialogs/dialog_texts.h"
#include "dialogs/dialogsupport.h"
#include "engine/cdatahandle.h"
#include "engine/exportmodes.h"
#include "services/filedialog.h"
#include "state/blanks.h"
#include "state/modmain.h"

#include <QCheckBox>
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
constexpr int kClientWidth = 4545;
constexpr int kClientHeight = 4110;
constexpr TwipsRect kFrame2{180, 180, 4155, 2115};
constexpr TwipsRect kChkAll{240, 300, 3075, 315};
constexpr TwipsRect kChkFormat1{240, 640, 3675, 315};
constexpr TwipsRect kChkFormat2{240, 1020, 3855, 255};
constexpr TwipsRect kChkFormat3{240, 1320, 3795, 315};
constexpr TwipsRect kChkNew{240, 1650, 2415, 315};
constexpr TwipsRect kFrame1{180, 2400, 4155, 1095};
constexpr TwipsRect kLabel1{180, 300, 1785, 225};
constexpr TwipsRect kTxtFileName{180, 570, 3345, 315};
constexpr TwipsRect kCmdFileView{3600, 570, 435, 315};
constexpr TwipsRect kCmdOk{1740, 3630, 1215, 315};
constexpr TwipsRect kCmdCancel{3150, 3630, 1215, 315};

}  // namespace

frmDataOut::FileDialogFactory frmDataOut::setFileDialogFactory(FileDialogFactory factory) {
    return dialogs::FileDialogs<frmDataOut>::set(std::move(factory));
}

frmDataOut::frmDataOut(QWidget* parent) : QDialog(parent, dialogs::dialogWindowFlags()) {
    const services::TwipsScale twips =
        dialogs::setUpDialog(*this, QStringLiteral("frmDataOut"), dialogs::text::kDataOutCaption,
                             kClientWidth, kClientHeight);

    // Created in tab order, so that the focus chain follows it.
    Frame2 = named(new QGroupBox(dialogs::text::kDataOutFrame2, this), "Frame2");
    ChkAll = named(new QCheckBox(dialogs::text::kChkAll, Frame2), "ChkAll");
    ChkFormat1 = named(new QCheckBox(dialogs::text::kChkFormat1, Frame2), "ChkFormat1");
    ChkFormat2 = named(new QCheckBox(dialogs::text::kChkFormat2, Frame2), "ChkFormat2");
    ChkFormat3 = named(new QCheckBox(dialogs::text::kChkFormat3, Frame2), "ChkFormat3");
    ChkNew = named(new QCheckBox(dialogs::text::kChkNew, Frame2), "ChkNew");
    Frame1 = named(new QGroupBox(dialogs::text::kDataOutFrame1, this), "Frame1");
    Label1 = named(new QLabel(dialogs::text::kDataOutLabel1, Frame1), "Label1");
    txtFileName = named(new QLineEdit(Frame1), "txtFileName");
    cmdFileView = named(new QPushButton(dialogs::text::kFileView, Frame1), "cmdFileView");
    cmdOk = named(new QPushButton(dialogs::text::kOk, this), "cmdOk");
    cmdCancel = named(new QPushButton(dialogs::text::kCancel, this), "cmdCancel");

    twips.place(Frame2, kFrame2);
    twips.place(ChkAll, kChkAll);
    twips.place(ChkFormat1, kChkFormat1);
    twips.place(ChkFormat2, kChkFormat2);
    twips.place(ChkFormat3, kChkFormat3);
    twips.place(ChkNew, kChkNew);
    twips.place(Frame1, kFrame1);
    twips.place(Label1, kLabel1);
    twips.place(txtFileName, kTxtFileName);
    twips.place(cmdFileView, kCmdFileView);
    twips.place(cmdOk, kCmdOk);
    twips.place(cmdCancel, kCmdCancel);

    QWidget::setTabOrder(ChkAll, ChkFormat1);
    QWidget::setTabOrder(ChkFormat1, ChkFormat2);
    QWidget::setTabOrder(ChkFormat2, ChkFormat3);
    QWidget::setTabOrder(ChkFormat3, ChkNew);
    QWidget::setTabOrder(ChkNew, txtFileName);
    QWidget::setTabOrder(txtFileName, cmdFileView);
    QWidget::setTabOrder(cmdFileView, cmdOk);
    QWidget::setTabOrder(cmdOk, cmdCancel);

    // The label's access key moves the focus to the file name box.
    Label1->setBuddy(txtFileName);
    cmdOk->setDefault(true);

    // The design state, set before the handlers are connected: setting it runs none of them.
    ChkAll->setChecked(true);
    ChkAll->setFocus();

    // A box's handler runs on every change of its value, by the person or by another
    // handler, at once and nested; assigning the value it already has runs nothing.
    connect(ChkAll, &QCheckBox::toggled, this, &frmDataOut::ChkAll_Click);
    connect(ChkFormat1, &QCheckBox::toggled, this, &frmDataOut::ChkFormat1_Click);
    connect(ChkFormat2, &QCheckBox::toggled, this, &frmDataOut::ChkFormat2_Click);
    connect(ChkFormat3, &QCheckBox::toggled, this, &frmDataOut::ChkFormat3_Click);
    connect(ChkNew, &QCheckBox::toggled, this, &frmDataOut::ChkNew_Click);
    connect(txtFileName, &QLineEdit::textChanged, this, &frmDataOut::txtFileName_Change);
    connect(cmdFileView, &QPushButton::clicked, this, &frmDataOut::cmdFileView_Click);
    connect(cmdOk, &QPushButton::clicked, this, &frmDataOut::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDataOut::cmdCancel_Click);
    // Esc and the close box reject the dialog, which is what cmdCancel does.

    dlgFileSave_ = dialogs::FileDialogs<frmDataOut>::make();

    lastClosedAfterTransfer_ = false;
    Form_Load();
}

frmDataOut::~frmDataOut() = default;

void frmDataOut::Form_Load() {
    ModMain::gFormatOnly = false;
    ModMain::gPackageBase.clear();
}

void frmDataOut::ChkAll_Click() {
    if (ChkAll->isChecked()) {
        ChkFormat1->setChecked(false);
        ChkFormat2->setChecked(false);
        ChkFormat3->setChecked(false);
        ChkNew->setChecked(false);
    } else {
        EnsureOneChecked();
    }
}

void frmDataOut::ChkFormat1_Click() {
    if (ChkFormat1->isChecked()) {
        ChkAll->setChecked(false);
        ChkFormat2->setChecked(false);
        ChkFormat3->setChecked(false);
    } else {
        EnsureOneChecked();
    }
}

void frmDataOut::ChkFormat2_Click() {
    if (ChkFormat2->isChecked()) {
        ChkAll->setChecked(false);
        ChkFormat1->setChecked(false);
        ChkFormat3->setChecked(false);
    } else {
        EnsureOneChecked();
    }
}

void frmDataOut::ChkFormat3_Click() {
    if (ChkFormat3->isChecked()) {
        ChkAll->setChecked(false);
        ChkFormat1->setChecked(false);
        ChkFormat2->setChecked(false);
    } else {
        EnsureOneChecked();
    }
}

void frmDataOut::ChkNew_Click() {
    if (ChkNew->isChecked())
        ChkAll->setChecked(false);
    else
        EnsureOneChecked();
}

// At least one box stays checked. ChkAll itself is not looked at.
void frmDataOut::EnsureOneChecked() {
    if (!ChkFormat1->isChecked() && !ChkFormat2->isChecked() && !ChkFormat3->isChecked() &&
        !ChkNew->isChecked()) {
        ChkAll->setFocus();
        ChkAll->setChecked(true);
    }
}

void frmDataOut::txtFileName_Change() {
    ModMain::gPackageBase = blankTrimmed(txtFileName->text());
}

void frmDataOut::cmdFileView_Click() {
    // Nothing else is set: no flags, no filter index, and CancelError stays false, so a
    // cancel leaves FileName as it was and puts the last confirmed name back into the box.
    dlgFileSave_->Filter = dialogs::text::kDataOutFilter;
    dlgFileSave_->ShowSave();
    txtFileName->setText(dlgFileSave_->FileName);
    ModMain::gPackageBase = blankTrimmed(txtFileName->text());
}

void frmDataOut::cmdOk_Click() {
    // The first checked format box decides the mode; ChkAll alone and ChkNew alone export
    // the definition as stored.
    engine::ExportMode mode = engine::ExportMode::Complete;
    if (ChkFormat1->isChecked())
        mode = engine::ExportMode::NoSource;
    else if (ChkFormat2->isChecked())
        mode = engine::ExportMode::TextOnly;
    else if (ChkFormat3->isChecked())
        mode = engine::ExportMode::NonText;
    engine::prepareExport(mode, ChkNew->isChecked());
    if (ModMain::gDataHandle().DataOutOperate()) {
        lastClosedAfterTransfer_ = true;
        accept();
    }
}

void frmDataOut::cmdCancel_Click() {
    reject();
}
