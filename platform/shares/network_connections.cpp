/*
 * Answers share connection requests from the drive map and the local file system. A share path is
 * cut into its share root and server prefix, which are compared with the mapped roots; connecting
 * then also checks the folder behind the path, while cancelling needs only the match. Nothing is
 * stored between calls.
 */
#include "platform/shares/network_connections.h"

#include "platform/drives/drive_map.h"

#include <cwctype>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::wstring UpperCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// "\\SERVER\SHARE" and "\\SERVER\" of a share path, in the upper case the
// drive map keeps its roots in.
bool SplitSharePath(const std::wstring& path, std::wstring& shareRoot, std::wstring& serverPrefix)
{
    // The shortest share path, such as \\a\b, has five characters. For \\srv\share\dir the root is
    // \\SRV\SHARE and the prefix "\\SRV\"; its closing backslash keeps a server SRV2 from matching
    // SRV. An empty server or share name is refused.
    if (path.size() < 5 || path.compare(0, 2, L"\\\\") != 0)
        return false;
    const size_t serverEnd = path.find(L'\\', 2);
    if (serverEnd == std::wstring::npos || serverEnd == 2)
        return false;
    size_t shareEnd = path.find(L'\\', serverEnd + 1);
    if (shareEnd == std::wstring::npos)
        shareEnd = path.size();
    if (shareEnd == serverEnd + 1)
        return false;
    shareRoot = UpperCase(path.substr(0, shareEnd));
    serverPrefix = UpperCase(path.substr(0, serverEnd + 1));
    return true;
}

} // namespace

DWORD WNetAddConnection2W(const NETRESOURCEW* netResource, const wchar_t* /*password*/, const wchar_t* /*userName*/,
                          DWORD /*flags*/)
{
    if (!netResource || !netResource->lpRemoteName || netResource->dwType != RESOURCETYPE_DISK)
        return ERROR_INVALID_PARAMETER;
    if (netResource->lpLocalName && *netResource->lpLocalName)
        return ERROR_NOT_SUPPORTED;

    const std::wstring remoteName = netResource->lpRemoteName;
    std::wstring shareRoot;
    std::wstring serverPrefix;
    if (!SplitSharePath(remoteName, shareRoot, serverPrefix))
        return ERROR_BAD_NET_NAME;
    bool shareKnown = false;
    bool serverKnown = false;
    // With only \\SRV\A mapped, \\srv\b finds the server but not the share and gives
    // ERROR_BAD_NET_NAME, while \\other\a finds neither and gives ERROR_BAD_NETPATH.
    for (const DriveMapping& mapping : GetDriveMappings()) {
        shareKnown = shareKnown || mapping.windowsRoot == shareRoot;
        serverKnown = serverKnown || mapping.windowsRoot.compare(0, serverPrefix.size(), serverPrefix) == 0;
    }
    if (!shareKnown)
        return serverKnown ? ERROR_BAD_NET_NAME : ERROR_BAD_NETPATH;

    // The whole remote name is mapped, so a missing folder below a known share is also
    // ERROR_BAD_NETPATH. The access check that follows asks for reading and entering the folder,
    // with the effective user (AT_EACCESS) rather than the real one.
    std::string folder;
    struct stat info;
    if (!ToPosixPath(remoteName, folder) || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return ERROR_BAD_NETPATH;
    // The service's own rights decide: a Linux account cannot stand for the
    // remote account named in the credentials.
    if (faccessat(AT_FDCWD, folder.c_str(), R_OK | X_OK, AT_EACCESS) != 0)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// Only the share root is compared, so a path below a mapped share succeeds too, as does cancelling
// twice or without connecting first. A null name or a drive letter is ERROR_NOT_CONNECTED.
DWORD WNetCancelConnection2W(const wchar_t* name, DWORD /*flags*/, BOOL /*force*/)
{
    std::wstring shareRoot;
    std::wstring serverPrefix;
    if (!name || !SplitSharePath(name, shareRoot, serverPrefix))
        return ERROR_NOT_CONNECTED;
    for (const DriveMapping& mapping : GetDriveMappings()) {
        if (mapping.windowsRoot == shareRoot)
            return ERROR_SUCCESS;
    }
    return ERROR_NOT_CONNECTED;
}
