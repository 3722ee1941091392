// The windows behind the façade's DataOut and DataIn: they open the dialogs, so they live with
// them and the state library needs no window code.
#include "dialogs/reportdataout_dialogs.h"

#include "dialogs/frmdatain.h"
#include "dialogs/frmdataout.h"
#include "state/reportdataout.h"

namespace dialogs {

void registerWindows() {
    state::registerDataWindows({
        [] {
            // Modal and without an owner window; the dialog is discarded when it has closed.
            frmDataOut dialog;
            dialog.exec();
        },
        [] {
            frmDataIn dialog;
            dialog.exec();
        },
    });
}

}  // namespace dialogs
