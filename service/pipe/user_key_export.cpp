/*
 * Writes the user's key to a path a client named, in a fixed order: check the path, read the key,
 * take on the client's identity, write. A step that fails is logged and ends the export with
 * false, so the write is never tried unless the identity switch has taken.
 */
#include "service/pipe/user_key_export.h"

#include "platform/security/file_system_identity.h"
#include "platform/security/key_file.h"
#include "runtime/log/log.h"
#include "runtime/settings/user_key.h"

#include <vector>

namespace {

// "C:\..." or "\\server\share\...": a path that names the same file in
// every process, whatever its current folder.
bool IsFullPath(const wxString& path)
{
    // At least one character must follow the backslash: "C:\" has length 3 and is refused, "C:\k"
    // has 4 and passes.
    const bool drivePath = path.length() > 3 && wxIsalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
    return drivePath || path.StartsWith(L"\\\\");
}

} // namespace

bool ExportUserKey(const wxString& path, const PipeClientCredentials& client)
{
    if (!IsFullPath(path)) {
        LogError("Unable to extract user self encryption key to '%s': not a full path.", path);
        return false;
    }
    // Read with the service's own rights, before the switch.
    ByteBuffer key;
    if (!GetUserKey(nullptr, &key)) {
        LogError("Unable to extract user self encryption key.");
        return false;
    }
    const std::vector<BYTE> contents(static_cast<const BYTE*>(key.GetData()),
                                     static_cast<const BYTE*>(key.GetData()) + key.GetDataLen());
    FileSystemUser requester;
    requester.userId = client.userId;
    requester.groupId = client.groupId;
    requester.groups = client.groups;
    // Must stay in scope until the write is done, so that the file is made under the client's user
    // and groups.
    const FileSystemIdentity identity(requester);
    if (!identity.Taken()) {
        LogSysError("Failed to impersonate client to verify security");
        return false;
    }
    if (!WriteKeyFile(path.ToStdWstring(), KeyFileReaders::Owner, contents)) {
        LogSysError("Unable to write user self encryption key to '%s'", path);
        return false;
    }
    return true;
}
