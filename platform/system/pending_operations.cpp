/*
 * Keeps the on-disk list of file operations put off until the next start. The two Schedule
 * functions check their paths against the file system now and hand the operation to
 * AddPendingOperation, which reads the whole list, appends to it and writes it all back. Reading
 * refuses a file with the wrong owner, mode, size or format, and adding then stops without
 * replacing it.
 */
#include "platform/system/pending_operations.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/files.h"
#include "platform/system/pending_list.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds what is read into memory at once; a list of exactly this size is still accepted.
constexpr off_t kLargestList = 64 * 1024 * 1024;

// The file does not store path counts. The reader relies on these, and AddPendingOperation
// enforces them so that what it writes can be parsed again.
size_t PathCount(PendingOperationKind kind)
{
    switch (kind) {
    case PendingOperationKind::MoveFile:
        return 2;
    case PendingOperationKind::ReplaceHive:
        return 3;
    case PendingOperationKind::DeleteFile:
        return 1;
    }
    return 0;
}

bool IsKind(char kind)
{
    return kind == char(PendingOperationKind::MoveFile) || kind == char(PendingOperationKind::ReplaceHive) ||
           kind == char(PendingOperationKind::DeleteFile);
}

} // namespace

std::mutex pendingListLock;

bool GetPendingListFolder(std::string& folder)
{
    wchar_t windows[MAX_PATH];
    const DWORD length = GetWindowsDirectoryW(windows, MAX_PATH);
    return length > 0 && length < MAX_PATH && ToPosixPath(std::wstring(windows, length), folder);
}

// Use operations only after true: a format error can leave the records read before it in the
// vector.
bool ReadPendingList(const std::string& path, std::vector<PendingOperation>& operations)
{
    // O_NOFOLLOW makes the open fail when the list's name is a symbolic link.
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return FailWithErrno();
    struct stat info;
    std::string bytes;
    // The checks use the open descriptor, so they concern the very file that is read, even if the
    // name is replaced meanwhile.
    bool read = fstat(file, &info) == 0;
    if (!read) {
        FailWithErrno();
    } else if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0 ||
               info.st_size > kLargestList) {
        // The mask 077 covers every group and other permission: mode 0600 passes, 0640 does not.
        SetLastError(ERROR_ACCESS_DENIED);
        read = false;
    } else {
        bytes.resize(static_cast<size_t>(info.st_size));
        // A short read is a failure. An empty file succeeds and gives no operations.
        read = pread(file, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
        if (!read)
            SetLastError(ERROR_READ_FAULT);
    }
    close(file);
    if (!read)
        return false;
    operations.clear();
    // For a move of "a" to "b" the kind is at 0 and the paths at 1 and 3, each with its null, so
    // the next record starts at 5.
    for (size_t position = 0; position < bytes.size();) {
        const char kind = bytes[position];
        if (!IsKind(kind)) {
            SetLastError(ERROR_BADDB);
            return false;
        }
        PendingOperation operation{PendingOperationKind(kind), {}};
        ++position;
        while (operation.paths.size() < PathCount(operation.kind)) {
            const size_t end = bytes.find('\0', position);
            if (end == std::string::npos) {
                SetLastError(ERROR_BADDB);
                return false;
            }
            operation.paths.push_back(FromUtf8(std::string_view(bytes).substr(position, end - position)));
            position = end + 1;
        }
        operations.push_back(std::move(operation));
    }
    return true;
}

namespace {

bool WriteList(const std::string& folder, const std::vector<PendingOperation>& operations)
{
    std::string bytes;
    for (const PendingOperation& operation : operations) {
        bytes += char(operation.kind);
        for (const std::wstring& path : operation.paths)
            bytes += ToUtf8(path) + '\0';
    }
    const std::string path = folder + "/" + kPendingListName;
    const std::string temporary = folder + "/." + kPendingListName + "." + std::to_string(getpid());
    // Clears a leftover of the same name, on which O_EXCL would make the open fail.
    unlink(temporary.c_str());
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return FailWithErrno();
    // fchmod sets the mode whatever the umask took away. The fsync comes before the rename, so
    // that the list's name does not come to stand for data not yet on disk.
    bool written = fchmod(file, 0600) == 0 &&
                   write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                   fsync(file) == 0;
    if (!written)
        FailWithErrno();
    close(file);
    // The rename swaps the list in one step, so a reader finds the old list or the new one, never
    // half of one.
    written = written && (rename(temporary.c_str(), path.c_str()) == 0 || FailWithErrno());
    if (!written) {
        unlink(temporary.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable. A failure here does not change the
    // result, as the new list is already in place.
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return true;
}

} // namespace

bool AddPendingOperation(const PendingOperation& operation)
{
    if (operation.paths.size() != PathCount(operation.kind)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string folder;
    if (!GetPendingListFolder(folder))
        return false;
    // Held from the read to the write; otherwise two threads could start from the same list and
    // one operation would be lost.
    std::lock_guard guard(pendingListLock);
    std::vector<PendingOperation> operations;
    // A missing list counts as empty.
    if (!ReadPendingList(folder + "/" + kPendingListName, operations) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return false;
    operations.push_back(operation);
    return WriteList(folder, operations);
}

bool SchedulePendingMove(const std::wstring& from, const std::wstring& to)
{
    std::string source;
    std::string target;
    if (!ToPosixPath(from, source) || !ToPosixPath(to, target))
        return false;
    const size_t slash = target.rfind('/');
    // For "/a" the slash is at 0 and substr would give an empty path, so the root is named
    // outright.
    const std::string targetFolder = slash == 0 ? "/" : target.substr(0, slash);
    struct stat file;
    struct stat folder;
    // lstat looks at a link itself, which is what a rename moves; stat follows links to the folder
    // where the file will land.
    if (lstat(source.c_str(), &file) != 0 || stat(targetFolder.c_str(), &folder) != 0)
        return FailWithErrno();
    if (file.st_dev != folder.st_dev) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return false;
    }
    // The list keeps the paths as given; the POSIX forms serve only the checks.
    return AddPendingOperation({PendingOperationKind::MoveFile, {from, to}});
}

bool SchedulePendingDelete(const std::wstring& path)
{
    std::string posixPath;
    struct stat file;
    if (!ToPosixPath(path, posixPath))
        return false;
    // lstat also accepts a link whose target is gone, since the link itself is what gets deleted.
    if (lstat(posixPath.c_str(), &file) != 0)
        return FailWithErrno();
    return AddPendingOperation({PendingOperationKind::DeleteFile, {path}});
}
