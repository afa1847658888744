#include "platform/security/key_file.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/descriptor_io.h"
#include "platform/security/trusted_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t largestKeyFile = 64 * 1024;

mode_t ModeFor(KeyFileReaders readers)
{
    return readers == KeyFileReaders::Owner ? 0600 : 0644;
}

bool Fail(int descriptor, DWORD error)
{
    close(descriptor);
    SetLastError(error);
    return false;
}

// A file that everyone may read must be owned by a trusted owner and
// writable by nobody else, in a folder of a trusted owner that nobody
// outside the folder's group may write: the owner chose that group, and
// the service gives its Config folder to the administrators' group. One
// that only its owner may read must be the caller's.
int OpenKeyFile(const std::string& posixPath, KeyFileReaders readers)
{
    if (readers == KeyFileReaders::Everyone) {
        std::string canonicalPath;
        return OpenTrustedFile(posixPath, TrustedFolderWriters::OwnerAndGroup, canonicalPath);
    }
    const int descriptor = OpenRegularFile(AT_FDCWD, posixPath.c_str());
    if (descriptor < 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
        return -1;
    }
    struct stat info;
    const bool statted = fstat(descriptor, &info) == 0;
    const DWORD error = !statted ? ErrorFromErrno(errno)
                        : info.st_uid != geteuid() || (info.st_mode & 077) != 0
                            ? ERROR_ACCESS_DENIED
                            : ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) {
        Fail(descriptor, error);
        return -1;
    }
    return descriptor;
}

bool ReadWhole(int descriptor, std::vector<BYTE>& contents)
{
    if (!ReadAll(descriptor, largestKeyFile, contents))
        return Fail(descriptor, errno == EFBIG ? ERROR_INVALID_DATA : ErrorFromErrno(errno));
    close(descriptor);
    return true;
}

// Links a fully written temporary into place. Unless replace is set, an
// existing file of that name wins: it may be another process's key that is
// already in use; with replace, the temporary is renamed over it.
bool PlaceKeyFile(const std::string& posixPath, KeyFileReaders readers, const std::vector<BYTE>& contents,
                  bool replace)
{
    static std::atomic<unsigned> sequence{0};
    const size_t slash = posixPath.rfind('/');
    const std::string folder = slash == 0 ? "/" : posixPath.substr(0, slash);
    std::string temporary;
    int descriptor;
    do {
        temporary = posixPath.substr(0, slash + 1) + "." + posixPath.substr(slash + 1) + "." +
                    std::to_string(getpid()) + "." + std::to_string(sequence++);
        descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (descriptor < 0 && errno == EEXIST);
    if (descriptor < 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return false;
    }
    bool written = fchmod(descriptor, ModeFor(readers)) == 0 && WriteAll(descriptor, contents.data(), contents.size()) && fsync(descriptor) == 0;
    int error = errno;
    close(descriptor);
    if (written && replace && rename(temporary.c_str(), posixPath.c_str()) != 0) {
        written = false;
        error = errno;
    } else if (written && !replace && link(temporary.c_str(), posixPath.c_str()) != 0 && errno != EEXIST) {
        written = false;
        error = errno;
    }
    if (!written || !replace)
        unlink(temporary.c_str());
    if (!written) {
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    const int folderDescriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        fsync(folderDescriptor); // the key is in use from now on; losing it would orphan what it protects
        close(folderDescriptor);
    }
    return true;
}

} // namespace

bool ReadKeyFile(const std::wstring& path, KeyFileReaders readers, std::vector<BYTE>& contents)
{
    std::string posixPath;
    if (!ToPosixPath(path, posixPath))
        return false;
    const int descriptor = OpenKeyFile(posixPath, readers);
    return descriptor >= 0 && ReadWhole(descriptor, contents);
}

bool ReadOrCreateKeyFile(const std::wstring& path, KeyFileReaders readers,
                         const std::function<bool(std::vector<BYTE>&)>& makeContents, std::vector<BYTE>& contents)
{
    if (ReadKeyFile(path, readers, contents))
        return true;
    if (GetLastError() != ERROR_FILE_NOT_FOUND)
        return false;
    std::string posixPath;
    std::vector<BYTE> fresh;
    if (!ToPosixPath(path, posixPath) || !makeContents(fresh) || !PlaceKeyFile(posixPath, readers, fresh, false))
        return false;
    // Read back even after our own link: a racing creator's file may be the one in place.
    return ReadKeyFile(path, readers, contents);
}

bool WriteKeyFile(const std::wstring& path, KeyFileReaders readers, const std::vector<BYTE>& contents)
{
    std::string posixPath;
    return ToPosixPath(path, posixPath) && PlaceKeyFile(posixPath, readers, contents, true);
}
