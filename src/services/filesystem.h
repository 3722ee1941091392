// Files and folders as the transfer engine sees them: existence tests, deletion, and new
// files that replace old ones only once they are complete. Callers build full names
// themselves; nothing here resolves wildcards.
#pragma once

#include <QString>

#include <functional>
#include <vector>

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

// New files that take the place of old ones all together, or not at all. Each is written
// under a temporary name in its target's folder; commit() then writes them through to the
// disk and renames them over their targets, one after another. Until commit() nothing of the
// targets changes, and whatever fails before it leaves them as they were: the temporary files
// go with the object. A rename within one folder replaces its target in one step, so each
// target is at any time either its old or its complete new file.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Has `save` make the new file for `target` under the temporary name that it is given: a
    // hidden name, random, ending in ".tmp", that no package file can have. A SysError that
    // `save` throws comes back naming the target instead.
    void write(const QString& target, const std::function<void(const QString&)>& save);

    // Puts the new files in place, in the order they were written. A target that is a folder
    // (or a link to one) stops it before anything is renamed. Throws SysError with the
    // system's text (PathFileAccess), naming the target.
    void commit();

private:
    struct Entry {
        QString target;
        QString temporary;
    };
    std::vector<Entry> entries_;  // those not yet renamed
};

}  // namespace services
