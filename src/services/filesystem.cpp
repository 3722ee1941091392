#include "services/filesystem.h"

#include "db/error.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace services {

namespace {

const QString kFileErrorText = QStringLiteral("%1: %2");  // file, the system's text

std::filesystem::path toPath(const QString& name) {
    return std::filesystem::path(name.toStdU16String());
}

[[noreturn]] void fail(qint32 number, const QString& fileName, const std::error_code& ec) {
    throw db::SysError(number, kFileErrorText.arg(QDir::toNativeSeparators(fileName),
                                                  QString::fromLocal8Bit(ec.message().c_str())));
}

// Read-only in the Windows sense: nobody may write it. On Windows std::filesystem reports the
// read-only attribute this way, elsewhere it is the absence of the owner's write bit.
bool isReadOnly(const std::filesystem::file_status& status) {
    using std::filesystem::perms;
    return (status.permissions() & perms::owner_write) == perms::none;
}

std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

// Writes what the system still holds of the file through to the disk.
std::error_code syncToDisk(const std::filesystem::path& path) {
    std::error_code ec;
#ifdef _WIN32
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_BINARY);
    if (fd < 0) return lastError();
    if (::_commit(fd) != 0) ec = lastError();
    if (::_close(fd) != 0 && !ec) ec = lastError();
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastError();
    if (::fsync(fd) != 0) ec = lastError();
    if (::close(fd) != 0 && !ec) ec = lastError();
#endif
    return ec;
}

// A name beside the target that no package file has: hidden, random, ending in ".tmp".
QString temporaryNameFor(const QString& target) {
    const QString folder = QFileInfo(target).path();
    const quint64 random = QRandomGenerator::global()->generate64();
    return folder + QStringLiteral("/.reportpack-%1.tmp").arg(random, 16, 16, QLatin1Char('0'));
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
        fail(db::errnum::FileNotFound, fileName,
             std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (isReadOnly(status)) {
        if (!force) {
            fail(db::errnum::PathFileAccess, fileName,
                 std::make_error_code(std::errc::permission_denied));
        }
        // Windows refuses to remove a file with the read-only attribute.
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
        if (ec) fail(db::errnum::PathFileAccess, fileName, ec);
    }
    if (!fs::remove(path, ec)) {
        fail(ec ? db::errnum::PathFileAccess : db::errnum::FileNotFound, fileName,
             ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    }
}

FileReplacement::~FileReplacement() {
    for (const Entry& e : entries_) {
        std::error_code ec;
        std::filesystem::remove(toPath(e.temporary), ec);
    }
}

void FileReplacement::write(const QString& target,
                            const std::function<void(const QString&)>& save) {
    // Listed before it is written, so that whatever a failed write leaves goes too.
    entries_.push_back({target, temporaryNameFor(target)});
    const QString temporary = entries_.back().temporary;
    try {
        save(temporary);
    } catch (const db::SysError& e) {
        throw db::SysError(e.number(), QString(e.description()).replace(temporary, target),
                           e.source());
    }
}

void FileReplacement::commit() {
    namespace fs = std::filesystem;
    for (const Entry& e : entries_)
        if (const std::error_code ec = syncToDisk(toPath(e.temporary)))
            fail(db::errnum::PathFileAccess, e.target, ec);
    // No file can be renamed over a folder: one that stands in a target's place is found
    // before the first rename, and every target stays as it was.
    for (const Entry& e : entries_) {
        std::error_code ec;
        if (fs::is_directory(fs::status(toPath(e.target), ec)))
            fail(db::errnum::PathFileAccess, e.target,
                 std::make_error_code(std::errc::is_a_directory));
    }
    while (!entries_.empty()) {
        const Entry& e = entries_.front();
        std::error_code ec;
#ifdef _WIN32
        // Windows renames over no file with the read-only attribute; elsewhere the folder's
        // permissions alone decide.
        const fs::file_status status = fs::status(toPath(e.target), ec);
        if (!ec && fs::is_regular_file(status) && isReadOnly(status))
            fs::permissions(toPath(e.target), fs::perms::owner_write, fs::perm_options::add, ec);
        ec.clear();
#endif
        fs::rename(toPath(e.temporary), toPath(e.target), ec);
        if (ec) fail(db::errnum::PathFileAccess, e.target, ec);
        entries_.erase(entries_.begin());
    }
}

}  // namespace services
