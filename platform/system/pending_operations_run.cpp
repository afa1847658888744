#include "platform/system/pending_operations.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/files.h"
#include "platform/registry/hive_folders.h"
#include "platform/system/pending_list.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The last component is removed as it is: a link goes, never its target.
bool Delete(const std::wstring& path)
{
    std::string posixPath;
    struct stat file;
    if (!ToPosixPath(path, posixPath))
        return false;
    if (lstat(posixPath.c_str(), &file) != 0)
        return FailWithErrno();
    if ((S_ISDIR(file.st_mode) ? rmdir(posixPath.c_str()) : unlink(posixPath.c_str())) != 0)
        return FailWithErrno();
    return true;
}

bool Run(const PendingOperation& operation)
{
    switch (operation.kind) {
    case PendingOperationKind::MoveFile:
        return MoveFileExW(operation.paths[0].c_str(), operation.paths[1].c_str(), MOVEFILE_REPLACE_EXISTING);
    case PendingOperationKind::DeleteFile:
        return Delete(operation.paths[0]);
    case PendingOperationKind::ReplaceHive:
        break;
    }
    const LONG result = ReplaceHiveFolder(operation.paths[0], operation.paths[1], operation.paths[2]);
    SetLastError(static_cast<DWORD>(result));
    return result == ERROR_SUCCESS;
}

} // namespace

bool RunPendingOperations()
{
    std::string folder;
    if (!GetPendingListFolder(folder))
        return false;
    std::lock_guard guard(pendingListLock);
    const std::string path = folder + "/" + kPendingListName;
    std::vector<PendingOperation> operations;
    if (!ReadPendingList(path, operations))
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    DWORD firstError = ERROR_SUCCESS;
    for (const PendingOperation& operation : operations)
        if (!Run(operation) && firstError == ERROR_SUCCESS)
            firstError = GetLastError();
    // Gone only now: a start that dies midway does the rest next time.
    if (unlink(path.c_str()) != 0 && firstError == ERROR_SUCCESS)
        firstError = ErrorFromErrno(errno);
    SetLastError(firstError);
    return firstError == ERROR_SUCCESS;
}
