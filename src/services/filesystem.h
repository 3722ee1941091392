// Files and folders as the transfer engine sees them: existence tests and deletion. Callers
// build full names themselves; nothing here resolves wildcards.
#pragma once

#include <QString>

// windows.h defines DeleteFile as a macro; the member keeps the name the engine calls.
#if defined(_WIN32) && defined(DeleteFile)
#undef DeleteFile
#endif

namespace services {

class FileSystem {
public:
    // True exactly when a file of that name exists (a folder of that name is no file).
    bool FileExists(const QString& fileName) const;
    // True exactly when a folder of that name exists.
    bool FolderExists(const QString& folderPath) const;
    // Removes the file. A read-only file is removed only with force. Throws SysError:
    // FileNotFound when no file has that name, PathFileAccess for a read-only file without
    // force or when the system refuses; the description carries the system's text.
    void DeleteFile(const QString& fileName, bool force = false) const;
};

}  // namespace services
