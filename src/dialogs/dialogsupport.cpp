/*
 * Gives both dialogs the same window flags, font, fixed size and choice of file dialog. A dialog
 * passes the flags to its QDialog base first, then calls setUpDialog, whose returned scale it
 * needs to place its controls.
 */
#include "dialogs/dialogsupport.h"

#include "services/filedialog.h"
#include "services/ui/qtfiledialog.h"

#include <QDialog>

namespace dialogs {

namespace {

constexpr int kFontPoints = 9;

}  // namespace

std::unique_ptr<services::FileDialog> makeFileDialog(const FileDialogFactory& factory) {
    return factory ? factory() : std::make_unique<services::QtFileDialog>();
}

Qt::WindowFlags dialogWindowFlags() {
    // CustomizeWindowHint turns off the default title bar buttons, so a button missing from this
    // list does not appear.
    return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

services::TwipsScale setUpDialog(QDialog& dialog, const QString& objectName, const QString& caption,
                                 int clientWidth, int clientHeight) {
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(caption);
    // Qt text is Unicode, so the font needs no character set of its own.
    dialog.setFont(services::windowFont(kFontPoints));
    const services::TwipsScale scale(dialog);
    dialog.setFixedSize(scale.size(clientWidth, clientHeight));
    return scale;
}

}  // namespace dialogs
