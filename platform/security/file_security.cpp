#include "platform/security/file_security.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's umask as the kernel reports it; 022 when it does not.
mode_t ProcessUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    }
    return 022;
}

class Descriptor {
public:
    explicit Descriptor(int value = -1) : value(value) {}
    ~Descriptor()
    {
        if (value >= 0)
            close(value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void Reset(int next)
    {
        if (value >= 0)
            close(value);
        value = next;
    }
    int Get() const { return value; }

private:
    int value;
};

// Opens one entry of a folder. A symbolic link is followed only when root
// owns it: root decided where it leads, nobody else can have redirected it.
int OpenEntry(int folder, const std::string& name, int flags)
{
    const int entry = openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    // A link fails as ELOOP, or as ENOTDIR when a folder was asked for.
    if (entry >= 0 || (errno != ELOOP && errno != ENOTDIR))
        return entry;
    const int error = errno;
    struct stat link;
    if (fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) {
        errno = error;
        return -1;
    }
    if (link.st_uid != 0) {
        errno = EACCES;
        return -1;
    }
    return openat(folder, name.c_str(), flags | O_CLOEXEC);
}

// The folder holding path (absolute) and the last component's name.
bool OpenParent(const std::string& path, Descriptor& folder, std::string& name)
{
    folder.Reset(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    size_t start = 1;
    for (size_t slash = path.find('/', start); slash != std::string::npos; slash = path.find('/', start)) {
        const std::string component = path.substr(start, slash - start);
        start = slash + 1;
        if (component.empty())
            continue;
        if (folder.Get() < 0)
            return false;
        folder.Reset(OpenEntry(folder.Get(), component, O_RDONLY | O_DIRECTORY));
    }
    name = path.substr(start);
    return folder.Get() >= 0 && !name.empty();
}

DWORD ResetToFolderPermissions(const std::string& path)
{
    Descriptor folder;
    std::string name;
    if (!OpenParent(path, folder, name))
        return ErrorFromErrno(errno);
    // O_NONBLOCK: opening a fifo must not wait for a writer.
    Descriptor file(openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat folderStatus;
    struct stat fileStatus;
    if (file.Get() < 0 || fstat(folder.Get(), &folderStatus) != 0 || fstat(file.Get(), &fileStatus) != 0)
        return ErrorFromErrno(errno);
    const bool isFolder = S_ISDIR(fileStatus.st_mode);
    if (!isFolder && (!S_ISREG(fileStatus.st_mode) || fileStatus.st_nlink != 1))
        return ERROR_ACCESS_DENIED;
    const mode_t mode = (isFolder ? 0777 : 0666) & ~ProcessUmask();
    // Owner first: changing it clears set-id bits, and the mode then is exact.
    if (fchown(file.Get(), folderStatus.st_uid, folderStatus.st_gid) != 0 || fchmod(file.Get(), mode) != 0)
        return ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

} // namespace

BOOL InitializeAcl(ACL* acl, DWORD length, DWORD revision)
{
    if (!acl || length < sizeof(ACL) || length > 0xFFFF || revision != ACL_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *acl = ACL{BYTE(revision), 0, WORD(length), 0, 0};
    return TRUE;
}

DWORD SetNamedSecurityInfoW(const wchar_t* objectName, SE_OBJECT_TYPE objectType, DWORD securityInfo, void* owner,
                            void* group, ACL* dacl, ACL* sacl)
{
    const DWORD resetToInherited = DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
    if (!objectName || objectType != SE_FILE_OBJECT || securityInfo != resetToInherited || owner || group ||
        sacl || !dacl || dacl->AceCount != 0)
        return ERROR_NOT_SUPPORTED;
    std::string path;
    if (!ToPosixPath(objectName, path))
        return GetLastError();
    return ResetToFolderPermissions(path);
}
