// The facade's DataOut and DataIn: they open the dialogs, so they live with them and the state
// library needs no window code.
#include "dialogs/frmdatain.h"
#include "dialogs/frmdataout.h"
#include "state/reportdataout.h"

void CReportDataOut::DataOut() {
    // Modal and without an owner window; the dialog is discarded when it has closed.
    frmDataOut dialog;
    dialog.exec();
}

void CReportDataOut::DataIn() {
    frmDataIn dialog;
    dialog.exec();
}
