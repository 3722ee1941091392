// The file open/save dialog with the members the transfer dialogs use. The members are plain
// fields, assigned before ShowOpen/ShowSave and read afterwards, as on the common dialog.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace services {

// The common dialog's flag values that mean something here.
namespace fileflags {
inline constexpr int ReadOnly = 0x1;          // read-only box ticked
inline constexpr int OverwritePrompt = 0x2;   // ask before a save replaces a file
inline constexpr int HideReadOnly = 0x4;      // no read-only box (our dialogs never have one)
inline constexpr int FileMustExist = 0x1000;  // open: only existing files
}  // namespace fileflags

// The number and text of the error a cancel raises when CancelError is true.
inline constexpr qint32 kCancelErrorNumber = 32755;
inline constexpr char kCancelErrorText[] = "Cancel was selected.";

// What one showing of the dialog asks for, in the form an implementation needs.
struct FileDialogRequest {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    QString filter;           // as assigned: "desc|pattern|desc|pattern"
    QStringList nameFilters;  // the same as Qt name filters: "desc (pattern pattern)"
    int selectedFilter = 0;   // 0-based index into nameFilters
    int flags = 0;
    QString fileName;  // FileName before the dialog opened
};

class FileDialog {
public:
    virtual ~FileDialog();

    QString Filter;
    int FilterIndex = 0;  // 1-based; 0 selects the first pair as well
    int Flags = 0;
    bool CancelError = false;
    QString FileName;  // the full name chosen or typed; no extension is added

    // Show the dialog modally. On a choice FileName takes the chosen name. On a cancel:
    // with CancelError a SysError (kCancelErrorNumber) is thrown, without it FileName keeps
    // its value.
    void ShowOpen();
    void ShowSave();

    // "desc|pattern|desc|pattern" as Qt name filters; ";" between patterns becomes a space. A
    // trailing description without a pattern is dropped.
    static QStringList translateFilter(const QString& filter);

protected:
    // The chosen name, or nothing on a cancel.
    virtual std::optional<QString> choose(const FileDialogRequest& request) = 0;

private:
    void show(FileDialogRequest::Mode mode);
};

}  // namespace services
