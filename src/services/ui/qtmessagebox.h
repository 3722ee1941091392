// Message boxes on QMessageBox, modal over the active window.
#pragma once

#include "services/messagebox.h"

namespace services {

class QtMessageBox : public MessageBoxService {
public:
    MsgAnswer show(const QString& text, const QString& title, MsgIcon icon,
                   MsgButtons buttons) override;
};

}  // namespace services
