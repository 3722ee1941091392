// What the export and import dialogs share: their window and their file dialog.
#pragma once

#include "services/ui/windowmetrics.h"

#include <QString>
#include <Qt>

#include <functional>
#include <memory>
#include <utility>

class QDialog;

namespace services {
class FileDialog;
}  // namespace services

namespace dialogs {

// Each opening of a dialog has its own file dialog, made by a factory when one is set.
using FileDialogFactory = std::function<std::unique_ptr<services::FileDialog>()>;
// The factory's file dialog, or the Qt one when no factory is set.
std::unique_ptr<services::FileDialog> makeFileDialog(const FileDialogFactory& factory);

// The factory of one kind of dialog, kept for all its openings.
template <typename Dialog>
class FileDialogs {
public:
    // Returns the factory that was set before (empty for the Qt one).
    static FileDialogFactory set(FileDialogFactory factory) {
        return std::exchange(slot(), std::move(factory));
    }
    static std::unique_ptr<services::FileDialog> make() { return makeFileDialog(slot()); }

private:
    static FileDialogFactory& slot() {
        static FileDialogFactory factory;
        return factory;
    }
};

// A fixed dialog border without minimise and maximise boxes; a tool window stays out of
// the taskbar.
Qt::WindowFlags dialogWindowFlags();

// Names the dialog, gives it its caption and the windows' font, and fixes its client size,
// given in twips. Returns the scale its controls are placed with.
services::TwipsScale setUpDialog(QDialog& dialog, const QString& objectName, const QString& caption,
                                 int clientWidth, int clientHeight);

// Gives a new control its name and returns it.
template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace dialogs
