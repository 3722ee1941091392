#include "services/ui/qtfiledialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

namespace services {

namespace {

// The file list's columns (name, size, type, date) are sized by Qt for short Latin names; once
// a folder's entries are there, each column is widened to what it shows, never narrowed below
// what it had, and the dialog grows, as far as the screen allows, to show them side by side.
void widenColumnsToEntries(QFileDialog& dialog) {
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!list || !model) return;  // the platform's own dialog
    QObject::connect(model, &QFileSystemModel::directoryLoaded, list, [&dialog, list] {
        QHeaderView* header = list->header();
        // QTreeView keeps its own override protected; QAbstractItemView's is public.
        const QAbstractItemView& view = *list;
        for (int column = 0; column < header->count(); ++column)
            header->resizeSection(
                column, qMax(header->sectionSize(column), qMax(view.sizeHintForColumn(column),
                                                               header->sectionSizeHint(column))));
        const int missing = header->length() - list->viewport()->width();
        if (missing <= 0 || !dialog.isVisible()) return;
        const QRect screen = dialog.screen()->availableGeometry();
        const int width = qMin(dialog.width() + missing, screen.width());
        dialog.resize(width, dialog.height());
        if (dialog.frameGeometry().right() > screen.right())
            dialog.move(qMax(screen.left(), screen.right() - dialog.frameGeometry().width()),
                        dialog.y());
    });
}

}  // namespace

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
    // A filter shows its description as the caller wrote it, which already names its patterns
    // ("报表定义文件(*.RDA)"), without Qt's list of the patterns after it.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // No default suffix: the name comes back as chosen or typed.
    if (!request.nameFilters.isEmpty()) {
        dialog.setNameFilters(request.nameFilters);
        dialog.selectNameFilter(request.nameFilters.value(request.selectedFilter));
    }
    widenColumnsToEntries(dialog);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);

    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(files.constFirst());
}

}  // namespace services
