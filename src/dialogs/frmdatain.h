// frmDataIn: the import dialog. The person names a report package; OK imports it into the
// report group set in gReportGroupId. The dialog shows no message of its own: a refused
// import is told by the engine.
#pragma once

#include "dialogs/dialogsupport.h"

#include <QDialog>

#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmDataIn : public QDialog {
    Q_OBJECT
public:
    // Each opening of the dialog has its own open dialog. The Qt file dialog unless a factory
    // is set.
    using FileDialogFactory = dialogs::FileDialogFactory;
    // Returns the factory that was set before (empty for the Qt one).
    static FileDialogFactory setFileDialogFactory(FileDialogFactory factory);

    // Loads the window: the controls in their design state, then the Load handler.
    explicit frmDataIn(QWidget* parent = nullptr);
    ~frmDataIn() override;

    // Whether the last opening closed after a transfer (DataInOperate answered True).
    static bool lastClosedAfterTransfer() { return lastClosedAfterTransfer_; }

    // The controls, in tab order.
    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtFileName = nullptr;
    QPushButton* cmdFileView = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    services::FileDialog& dlgFileOpen() const { return *dlgFileOpen_; }

private:
    void Form_Load();
    void txtFileName_Change();
    void cmdFileView_Click();
    void cmdOk_Click();
    void cmdCancel_Click();

    std::unique_ptr<services::FileDialog> dlgFileOpen_;
    static inline bool lastClosedAfterTransfer_ = false;
};
