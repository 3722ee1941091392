/*
 * Packs the dialog's public fields into one request, has the subclass choose a name, and writes
 * the answer back or raises the cancel error. Opening and saving share this path and differ only
 * in the mode.
 */
#include "services/filedialog.h"

#include "db/error.h"

namespace services {

FileDialog::~FileDialog() = default;

QStringList FileDialog::translateFilter(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Takes the parts in pairs: "Text|*.txt; *.csv|All" gives "Text (*.txt *.csv)" and leaves out
    // "All".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        patterns.removeAll(QString());
        result << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
    }
    return result;
}

void FileDialog::ShowOpen() {
    show(FileDialogRequest::Mode::Open);
}

void FileDialog::ShowSave() {
    show(FileDialogRequest::Mode::Save);
}

void FileDialog::show(FileDialogRequest::Mode mode) {
    FileDialogRequest request;
    request.mode = mode;
    request.filter = Filter;
    request.nameFilters = translateFilter(Filter);
    // From 1-based to 0-based: 2 selects entry 1. An index below 2 or past the list keeps the
    // request's default, 0.
    if (FilterIndex > 1 && FilterIndex <= request.nameFilters.size())
        request.selectedFilter = FilterIndex - 1;
    request.flags = Flags;
    request.fileName = FileName;

    const std::optional<QString> chosen = choose(request);
    if (chosen) {
        FileName = *chosen;
        return;
    }
    if (CancelError) throw db::SysError(kCancelErrorNumber, QString::fromLatin1(kCancelErrorText));
}

}  // namespace services
