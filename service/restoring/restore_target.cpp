#include "service/restoring/restore_target.h"

#include "net/reply_codes.h"
#include "platform/base/last_error.h"
#include "platform/files/create_directory.h"
#include "platform/files/encrypted_file_raw.h"
#include "platform/files/file_metadata.h"
#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/security/inherited_permissions.h"
#include "runtime/temp/temp_files.h"

namespace {

constexpr int kMaxNumberedName = 10000;
// Names taken by someone else between choosing and creating are skipped.
constexpr int kTemporaryNameAttempts = 16;

wxString FolderOf(const wxString& path)
{
    return path.BeforeLast(L'\\');
}

// A drive root ("C:") or a share root ("\\server\share") always exists.
bool IsVolumeRoot(const wxString& folder)
{
    if (folder.length() == 2 && folder[1] == L':')
        return true;
    if (!folder.StartsWith(L"\\\\"))
        return false;
    const int serverEnd = folder.find(L'\\', 2);
    return serverEnd != wxNOT_FOUND && folder.find(L'\\', size_t(serverEnd) + 1) == wxString::npos;
}

} // namespace

RestoreTarget::~RestoreTarget()
{
    DiscardTemporaryFile();
}

template <typename Operation>
bool RestoreTarget::AsRequester(Operation operation)
{
    FileSystemIdentity identity(requester);
    if (!identity.Taken()) {
        const DWORD error = GetLastError();
        LogError("Unable to act as user %u for restore: %d", unsigned(requester.userId), int(error));
        SetLastError(error);
        return false;
    }
    return operation();
}

bool RestoreTarget::Exists(const wxString& path, DWORD* attributes)
{
    DWORD found = INVALID_FILE_ATTRIBUTES;
    AsRequester([&] {
        found = GetFileAttributesW(path.wc_str());
        return found != INVALID_FILE_ATTRIBUTES;
    });
    if (attributes)
        *attributes = found;
    return found != INVALID_FILE_ATTRIBUTES;
}

std::int32_t RestoreTarget::EnsureFolder(const wxString& targetPath)
{
    const wxString folder = FolderOf(targetPath);
    if (IsVolumeRoot(folder) || folder == ensuredFolder)
        return ResultCode::Ok;
    DWORD result = ERROR_SUCCESS;
    if (!AsRequester([&] {
            result = SHCreateDirectoryExW(nullptr, folder.wc_str(), nullptr);
            return true;
        }))
        result = GetLastError();
    if (result == ERROR_SUCCESS || result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS) {
        ensuredFolder = folder;
        return ResultCode::Ok;
    }
    LogError("Unable to create directory to restore %s: %d", folder, int(result));
    return ResultCode::RestoreFolderFailed;
}

wxString RestoreTarget::NewTemporaryName(const wxString& targetPath) const
{
    const wxString name = MakeTempFileName();
    if (name.empty())
        return name;
    // Beside the target: the move stays on one volume, and the file is made
    // where the requester may write. The dot hides it while it fills.
    return FolderOf(targetPath) + L"\\." + name.AfterLast(L'\\');
}

HANDLE RestoreTarget::CreateTemporaryFile(const RestoreFile& record)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    bool folderMadeAgain = false;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const wxString path = NewTemporaryName(record.targetPath);
        if (path.empty()) {
            error = ERROR_PATH_NOT_FOUND;
            break;
        }
        // CREATE_NEW whatever the overwrite flag says: the name is new, and
        // nothing that is there (a link above all) is opened.
        AsRequester([&] {
            file = CreateFileW(path.wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            return file != INVALID_HANDLE_VALUE;
        });
        error = GetLastError();
        temporaryPath = file != INVALID_HANDLE_VALUE ? path : wxString();
        if (file != INVALID_HANDLE_VALUE)
            return file;
        if (error == ERROR_FILE_EXISTS)
            continue;
        // The folder made for an earlier file went since: made again, once.
        const bool folderGone = (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) &&
                                !folderMadeAgain && ensuredFolder == FolderOf(record.targetPath);
        if (!folderGone)
            break;
        folderMadeAgain = true;
        ensuredFolder.clear();
        if (EnsureFolder(record.targetPath) != ResultCode::Ok)
            break;
    }
    LogError("Unable to open file %s for writing restore file %s: %d", temporaryPath, record.manifestPath,
             int(error));
    return INVALID_HANDLE_VALUE;
}

void* RestoreTarget::CreateEncryptedTemporaryFile(const RestoreFile& record)
{
    const wxString path = NewTemporaryName(record.targetPath);
    void* context = nullptr;
    DWORD error = ERROR_PATH_NOT_FOUND;
    if (!path.empty() && AsRequester([&] {
            error = OpenEncryptedFileRawW(path.wc_str(), CREATE_FOR_IMPORT, &context);
            return error == ERROR_SUCCESS;
        })) {
        temporaryPath = path;
        return context;
    }
    LogError("Unable to open encrypted file %s for writing restore file %s: %d", path, record.manifestPath,
             int(error));
    return nullptr;
}

void RestoreTarget::DiscardTemporaryFile()
{
    if (temporaryPath.empty())
        return;
    const wxString path = temporaryPath;
    temporaryPath.clear();
    if (Exists(path) && !AsRequester([&] { return DeleteFileW(path.wc_str()) != FALSE; }))
        LogError("Unable to delete temporary restore file %s: %d", path, int(GetLastError()));
}

bool RestoreTarget::RemoveForOverwrite(const wxString& path, DWORD attributes)
{
    if ((attributes & FILE_ATTRIBUTE_READONLY) &&
        !AsRequester([&] { return SetFileAttributesW(path.wc_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != FALSE; })) {
        LogError("Unable to remove readonly attribute of target file %s: %d", path, int(GetLastError()));
        return false;
    }
    if (!AsRequester([&] { return DeleteFileW(path.wc_str()) != FALSE; })) {
        LogError("Unable to delete target file %s: %d", path, int(GetLastError()));
        return false;
    }
    return true;
}

bool RestoreTarget::ChooseName(RestoreFile& record, wxString& chosen)
{
    const wxString& target = record.targetPath;
    DWORD attributes = 0;
    if (!Exists(target, &attributes) ||
        (record.overwrite && !(attributes & FILE_ATTRIBUTE_DIRECTORY) && RemoveForOverwrite(target, attributes))) {
        chosen = target;
        return true;
    }
    // The extension is taken from the file name only, never from a folder.
    const size_t nameStart = target.rfind(L'\\') == wxString::npos ? 0 : target.rfind(L'\\') + 1;
    const size_t dot = target.rfind(L'.');
    const bool hasExtension = dot != wxString::npos && dot >= nameStart;
    const wxString base = hasExtension ? target.Left(dot) : target;
    const wxString extension = hasExtension ? target.Mid(dot) : wxString();
    for (int number = 1; number <= kMaxNumberedName; ++number) {
        chosen = wxString::Format(L"%s (%d)%s", base, number, extension);
        if (!Exists(chosen))
            return true;
    }
    LogError("No free name to restore %s", target);
    return false;
}

std::int32_t RestoreTarget::MoveIntoPlace(RestoreFile& record)
{
    wxString chosen;
    if (!ChooseName(record, chosen))
        return ResultCode::RestoreWriteFailed;
    record.targetPath = chosen;
    // Never replacing: a name taken since it was chosen fails the move.
    if (!AsRequester([&] { return MoveFileExW(temporaryPath.wc_str(), chosen.wc_str(), 0) != FALSE; })) {
        LogError("Unable to move temp file into place (%s): %d", chosen, int(GetLastError()));
        return ResultCode::RestoreWriteFailed;
    }
    temporaryPath.clear();
    return ResultCode::Ok;
}

void RestoreTarget::Finish(const RestoreFile& record)
{
    // In a folder of another owner the file stays the requester's.
    if (!AsRequester([&] { return ResetToInheritedPermissions(record.targetPath); }))
        LogInfo("Kept the permissions of %s: %d", record.targetPath, int(GetLastError()));
    AsRequester([&] {
        record.ApplyMetadata();
        return true;
    });
}
