// The file dialog on QFileDialog, modal over the active window.
#pragma once

#include "services/filedialog.h"

namespace services {

class QtFileDialog : public FileDialog {
protected:
    std::optional<QString> choose(const FileDialogRequest& request) override;
};

}  // namespace services
