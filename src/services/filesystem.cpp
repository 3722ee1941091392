#include "services/filesystem.h"

#include "services/error.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace services {

namespace {

const QString kFileErrorText = QStringLiteral("%1: %2");  // file, the system's text

std::filesystem::path toPath(const QString& name) {
    return std::filesystem::path(name.toStdU16String());
}

[[noreturn]] void fail(qint32 number, const QString& fileName, const std::error_code& ec) {
    throw SysError(number, kFileErrorText.arg(QDir::toNativeSeparators(fileName),
                                              QString::fromLocal8Bit(ec.message().c_str())));
}

// Read-only in the Windows sense: nobody may write it. On Windows std::filesystem reports the
// read-only attribute this way, elsewhere it is the absence of the owner's write bit.
bool isReadOnly(const std::filesystem::file_status& status) {
    using std::filesystem::perms;
    return (status.permissions() & perms::owner_write) == perms::none;
}

}  // namespace

bool FileSystem::FileExists(const QString& fileName) const {
    return !fileName.isEmpty() && QFileInfo(fileName).isFile();
}

bool FileSystem::FolderExists(const QString& folderPath) const {
    return !folderPath.isEmpty() && QFileInfo(folderPath).isDir();
}

void FileSystem::DeleteFile(const QString& fileName, bool force) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path = toPath(fileName);
    const fs::file_status status = fileName.isEmpty() ? fs::file_status() : fs::status(path, ec);
    if (!fs::is_regular_file(status)) {
        fail(errnum::FileNotFound, fileName,
             std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (isReadOnly(status)) {
        if (!force) {
            fail(errnum::PathFileAccess, fileName,
                 std::make_error_code(std::errc::permission_denied));
        }
        // Windows refuses to remove a file with the read-only attribute.
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
        if (ec) fail(errnum::PathFileAccess, fileName, ec);
    }
    if (!fs::remove(path, ec)) {
        fail(ec ? errnum::PathFileAccess : errnum::FileNotFound, fileName,
             ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    }
}

}  // namespace services
