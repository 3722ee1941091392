#include "services/ui/qtfiledialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace services {

std::optional<QString> QtFileDialog::choose(const FileDialogRequest& request) {
    const bool save = request.mode == FileDialogRequest::Mode::Save;
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A name may be typed that does not exist yet, unless the flags ask for an existing file.
    dialog.setFileMode(!save && (request.flags & fileflags::FileMustExist)
                           ? QFileDialog::ExistingFile
                           : QFileDialog::AnyFile);
    // Replacing a file is the caller's question, unless the flags ask the dialog to put it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite,
                     !(request.flags & fileflags::OverwritePrompt));
    // No default suffix: the name comes back as chosen or typed.
    if (!request.nameFilters.isEmpty()) {
        dialog.setNameFilters(request.nameFilters);
        dialog.selectNameFilter(request.nameFilters.value(request.selectedFilter));
    }
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);

    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(files.constFirst());
}

}  // namespace services
