// frmDataOut: the export dialog. The person picks how the report set in gReportId is exported
// and to which package; OK turns that choice into the shared transfer settings and runs the
// export. The dialog shows no message of its own: a refused export is told by the engine.
#pragma once

#include "dialogs/dialogsupport.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmDataOut : public QDialog {
    Q_OBJECT
public:
    // Each opening of the dialog has its own save dialog, so that a name confirmed in it is
    // forgotten when the dialog closes. The Qt file dialog unless a factory is set.
    using FileDialogFactory = dialogs::FileDialogFactory;
    // Returns the factory that was set before (empty for the Qt one).
    static FileDialogFactory setFileDialogFactory(FileDialogFactory factory);

    // Loads the window: the controls in their design state, then the Load handler.
    explicit frmDataOut(QWidget* parent = nullptr);
    ~frmDataOut() override;

    // Whether the last opening closed after a transfer (DataOutOperate answered True).
    static bool lastClosedAfterTransfer() { return lastClosedAfterTransfer_; }

    // The controls, in tab order.
    QGroupBox* Frame2 = nullptr;
    QCheckBox* ChkAll = nullptr;
    QCheckBox* ChkFormat1 = nullptr;
    QCheckBox* ChkFormat2 = nullptr;
    QCheckBox* ChkFormat3 = nullptr;
    QCheckBox* ChkNew = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtFileName = nullptr;
    QPushButton* cmdFileView = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    services::FileDialog& dlgFileSave() const { return *dlgFileSave_; }

private:
    void Form_Load();
    void ChkAll_Click();
    void ChkFormat1_Click();
    void ChkFormat2_Click();
    void ChkFormat3_Click();
    void ChkNew_Click();
    void EnsureOneChecked();
    void txtFileName_Change();
    void cmdFileView_Click();
    void cmdOk_Click();
    void cmdCancel_Click();

    std::unique_ptr<services::FileDialog> dlgFileSave_;
    static inline bool lastClosedAfterTransfer_ = false;
};
