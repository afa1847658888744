/*
 * Carries out the file operations waiting on the pending list. RunPendingOperations reads the list
 * and hands its entries, in list order, to Run, which picks Move, Delete or ReplaceHiveFolder by
 * kind. Move and Delete reach their entries through ParentFolder, so they act on a name within an
 * opened folder rather than on a full path. Failures travel up as a false result with the reason
 * in the last error, so nothing may overwrite that before it is read.
 */
#include "platform/system/pending_operations.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/files.h"
#include "platform/files/folder_files.h"
#include "platform/registry/hive_folders.h"
#include "platform/system/pending_list.h"

#include <cerrno>
#include <unistd.h>

namespace {

// The folder of path's last component, entered without following a link
// on the way (folder_files.h), and that component's name in it: a scheduled
// path stays the entry it named, whoever may swap a folder above it for a
// link meanwhile.
class ParentFolder {
public:
    explicit ParentFolder(const std::wstring& path)
    {
        std::string posixPath;
        if (!ToPosixPath(path, posixPath))
            return;
        // "/srv/data/a.txt" splits into the folder "/srv/data" and the name "a.txt"; for "/a.txt"
        // the slash is at 0 and the folder is "/" itself. A path that ends in a slash names no
        // entry and is refused. On these early returns folder stays INVALID_HANDLE_VALUE, which
        // IsOpen reports.
        const size_t slash = posixPath.rfind('/');
        if (slash == std::string::npos || slash + 1 == posixPath.size()) {
            SetLastError(ERROR_INVALID_NAME);
            return;
        }
        name = LinuxNameToWindows(posixPath.substr(slash + 1));
        folder = OpenFolderWithoutLinks(slash == 0 ? "/" : posixPath.substr(0, slash));
    }
    ~ParentFolder()
    {
        if (folder != INVALID_HANDLE_VALUE)
            CloseHandle(folder);
    }
    // A copy would close the same handle a second time.
    ParentFolder(const ParentFolder&) = delete;
    ParentFolder& operator=(const ParentFolder&) = delete;

    bool IsOpen() const { return folder != INVALID_HANDLE_VALUE; }

    HANDLE folder = INVALID_HANDLE_VALUE;
    std::wstring name;
};

// The last component is removed as it is: a link goes, never its target.
bool Delete(const std::wstring& path)
{
    const ParentFolder parent(path);
    if (!parent.IsOpen())
        return false;
    const DWORD attributes = GetFileAttributesInFolder(parent.folder, parent.name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryInFolder(parent.folder, parent.name.c_str())
                                                   : DeleteFileInFolder(parent.folder, parent.name.c_str());
}

bool Move(const std::wstring& from, const std::wstring& to)
{
    // Opened before the target, so when both paths are bad the caller sees the source's error.
    const ParentFolder source(from);
    if (!source.IsOpen())
        return false;
    const ParentFolder target(to);
    return target.IsOpen() &&
           ReplaceFileAcrossFolders(source.folder, source.name.c_str(), target.folder, target.name.c_str());
}

bool Run(const PendingOperation& operation)
{
    switch (operation.kind) {
    case PendingOperationKind::MoveFile:
        return Move(operation.paths[0], operation.paths[1]);
    case PendingOperationKind::DeleteFile:
        return Delete(operation.paths[0]);
    case PendingOperationKind::ReplaceHive:
        break;
    }
    // The result is itself the error code; it is stored as the last error because
    // RunPendingOperations looks for it there, as it does for the other kinds.
    const LONG result = ReplaceHiveFolder(operation.paths[0], operation.paths[1], operation.paths[2]);
    SetLastError(static_cast<DWORD>(result));
    return result == ERROR_SUCCESS;
}

} // namespace

bool RunPendingOperations(const PendingFailureReport& report)
{
    std::string folder;
    if (!GetPendingListFolder(folder))
        return false;
    // Held until the return, also while report is called.
    std::lock_guard guard(pendingListLock);
    const std::string path = folder + "/" + kPendingListName;
    std::vector<PendingOperation> operations;
    // No list means that nothing is pending, which is success. After any other read error no
    // operation runs and the file stays.
    if (!ReadPendingList(path, operations))
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    DWORD firstError = ERROR_SUCCESS;
    for (const PendingOperation& operation : operations) {
        if (Run(operation))
            continue;
        // Read before report is called, since that may change the last error. A failure does not
        // stop the loop: if the second and fourth operations fail, both are reported and the
        // second one's error is returned.
        const DWORD error = GetLastError();
        if (firstError == ERROR_SUCCESS)
            firstError = error;
        if (report)
            report(operation, error);
    }
    // Gone only now: a start that dies midway does the rest next time.
    if (unlink(path.c_str()) != 0 && firstError == ERROR_SUCCESS)
        firstError = ErrorFromErrno(errno);
    SetLastError(firstError);
    return firstError == ERROR_SUCCESS;
}
