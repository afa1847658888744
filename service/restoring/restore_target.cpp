/*
 * Puts restored files on disk as the user who asked for them: a temporary file is made in the
 * target's folder, given its owner and metadata, then renamed to a free name. One folder handle is
 * kept open between files, and most operations name files relative to it, so EnsureFolder has to
 * succeed before a temporary file is created. Finish works on the open temporary file and
 * therefore comes before MoveIntoPlace, which closes it. Until that move succeeds, the temporary
 * name stays recorded, and DiscardTemporaryFile or the destructor deletes the file.
 */
#include "service/restoring/restore_target.h"

#include "net/reply_codes.h"
#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/create_directory.h"
#include "platform/files/encrypted_file_raw.h"
#include "platform/files/file_information.h"
#include "platform/files/files.h"
#include "platform/files/folder_files.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/temp/temp_files.h"
#include "service/prepare/encoded_version.h"

#include <string>

namespace {

// The last number ChooseName tries, as in "a (10000).txt"; when that is taken too, the file is not
// restored.
constexpr int kMaxNumberedName = 10000;
// Names taken by someone else between choosing and creating are skipped.
constexpr int kTemporaryNameAttempts = 16;
// Bounds the choose-and-move rounds in MoveIntoPlace, which come on top of its first move to the
// target's own name.
constexpr int kChooseAttempts = 16;

// Where a path's last name starts: after its last separator of either kind.
size_t NameStart(const wxString& path)
{
    // The index runs one past the character it tests, so the unsigned counter stops at 0 without
    // wrapping. For "C:\a\b.txt" the separator at 4 gives 5: the folder is "C:\a" and the name
    // "b.txt".
    for (size_t index = path.length(); index > 0; --index) {
        if (IsPathSeparator(path[index - 1]))
            return index;
    }
    return 0;
}

// The separator itself is dropped. A path without one gives an empty folder.
wxString FolderOf(const wxString& path)
{
    const size_t start = NameStart(path);
    return start == 0 ? wxString() : path.Left(start - 1);
}

wxString NameOf(const wxString& path)
{
    return path.Mid(NameStart(path));
}

// Compares the text of the paths without regard to case; the disk is not asked.
bool IsSameFolder(const wxString& one, const wxString& other)
{
    return FolderOf(one).CmpNoCase(FolderOf(other)) == 0;
}

} // namespace

RestoreTarget::~RestoreTarget()
{
    // Before CloseFolder, because the temporary file is deleted through the folder handle.
    DiscardTemporaryFile();
    CloseFolder();
}

// Runs the operation while the requester's identity is held, and gives back its result, or false
// when the identity cannot be taken. Callers read GetLastError after this returns, so giving the
// identity back must not disturb it.
template <typename Operation>
bool RestoreTarget::AsRequester(Operation operation)
{
    FileSystemIdentity identity(requester);
    if (!identity.Taken()) {
        // Kept across the logging, which may change the last error, and set again for the caller.
        const DWORD error = GetLastError();
        LogError("Unable to act as user %u for restore: %d", unsigned(requester.userId), int(error));
        SetLastError(error);
        return false;
    }
    return operation();
}

void RestoreTarget::CloseFolder()
{
    if (folder != INVALID_HANDLE_VALUE)
        CloseHandle(folder);
    folder = INVALID_HANDLE_VALUE;
    folderPath.clear();
}

// False means the requester could not see the name, whatever the cause. The attributes are then
// INVALID_FILE_ATTRIBUTES, with every bit set, so test the result before any flag.
bool RestoreTarget::Exists(const wxString& name, DWORD* attributes)
{
    DWORD found = INVALID_FILE_ATTRIBUTES;
    AsRequester([&] {
        found = GetFileAttributesInFolder(folder, name.wc_str());
        return found != INVALID_FILE_ATTRIBUTES;
    });
    if (attributes)
        *attributes = found;
    return found != INVALID_FILE_ATTRIBUTES;
}

// Reuses the open folder only when the path matches exactly, case included. After a failure no
// folder is open and the path is empty, so the next call tries again.
std::int32_t RestoreTarget::EnsureFolder(const wxString& targetPath)
{
    const wxString path = FolderOf(targetPath);
    if (folder != INVALID_HANDLE_VALUE && path == folderPath)
        return ResultCode::Ok;
    CloseFolder();
    DWORD result = ERROR_SUCCESS;
    HANDLE opened = INVALID_HANDLE_VALUE;
    // The operation itself returns true, so a false here can only mean the identity was not taken;
    // the folder's own error travels in result.
    if (!AsRequester([&] {
            result = CreateDirectoryAndOpen(path.wc_str(), &opened);
            return true;
        }))
        result = GetLastError();
    if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS) {
        folder = opened;
        folderPath = path;
        return ResultCode::Ok;
    }
    LogError("Unable to create directory to restore %s: %d", path, int(result));
    return ResultCode::RestoreFolderFailed;
}

// Built from the row id so that a later run can find the file again: row 42 gives a name ending in
// "_r42". A negative row id gives an empty name, and callers then use a generated one.
wxString RestoreTarget::OwnTemporaryName(const RestoreFile& record)
{
    if (record.rowId < 0)
        return wxString();
    return L"." + GetProductPrefixText() + L"_r" + wxString(std::to_wstring(record.rowId));
}

// Deletes this record's leftover temporary file, then tells whether the target already looks like
// the wanted version, judging by modification time in whole seconds and by size. The content is
// not read. The target's folder is created if it is missing.
bool RestoreTarget::PutBackAfterKill(const RestoreFile& record, std::uint32_t mtime, bool keyed)
{
    if (EnsureFolder(record.targetPath) != ResultCode::Ok)
        return false;
    if (const wxString leftover = OwnTemporaryName(record); !leftover.empty()) {
        DWORD attributes = 0;
        if (Exists(leftover, &attributes) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !AsRequester([&] { return DeleteFileInFolder(folder, leftover.wc_str()) != FALSE; }))
            LogError("Unable to delete temporary restore file %s: %d", folderPath + L"\\" + leftover,
                     int(GetLastError()));
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const wxString target = NameOf(record.targetPath);
    if (!AsRequester([&] { return GetFileAttributesExInFolder(folder, target.wc_str(), &data) != FALSE; }) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        return false;
    // Widened before the shift, since a 32-bit value cannot be shifted by 32. High 1 and low 5
    // give 4294967301.
    const std::int64_t size = std::int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    // The record holds the stored size, so the size on disk is converted to its stored form before
    // the two are compared.
    return UnixSeconds(data.ftLastWriteTime) == std::int64_t(mtime) && StoredFileSize(size, keyed) == record.fileSize;
}

// The returned handle still belongs to this object, which closes it in MoveIntoPlace or
// DiscardTemporaryFile; callers must not close it.
HANDLE RestoreTarget::CreateTemporaryFile(const RestoreFile& record)
{
    DWORD error = ERROR_FILE_EXISTS;
    wxString name;
    const wxString own = OwnTemporaryName(record);
    bool folderOpenedAgain = false;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        // Beside the target: the move stays in the folder, and the file is
        // made where the requester may write. The dot hides it while it
        // fills. A file's own name taken is what an earlier run left.
        name = own.empty() ? MakeTempFileName() : own;
        if (name.empty()) {
            error = ERROR_PATH_NOT_FOUND;
            break;
        }
        // Only the last part of the generated path is used, since the file goes into the open
        // folder.
        if (own.empty())
            name = L"." + NameOf(name);
        else if (attempt > 0)
            AsRequester([&] { return DeleteFileInFolder(folder, name.wc_str()) != FALSE; });
        HANDLE file = INVALID_HANDLE_VALUE;
        AsRequester([&] {
            file = CreateNewFileInFolder(folder, name.wc_str());
            return file != INVALID_HANDLE_VALUE;
        });
        error = GetLastError();
        if (file != INVALID_HANDLE_VALUE) {
            temporary = file;
            temporaryName = name;
            return file;
        }
        if (error == ERROR_FILE_EXISTS)
            continue;
        // The folder kept open since an earlier file was removed since:
        // made and opened again, once.
        if (error != ERROR_FILE_NOT_FOUND || folderOpenedAgain)
            break;
        folderOpenedAgain = true;
        // Without this, EnsureFolder would find the same path still recorded and return the handle
        // of the removed folder.
        CloseFolder();
        if (EnsureFolder(record.targetPath) != ResultCode::Ok)
            break;
    }
    LogError("Unable to open file %s for writing restore file %s: %d", folderPath + L"\\" + name,
             record.manifestPath, int(error));
    return INVALID_HANDLE_VALUE;
}

// The raw encryption API takes a full path, not a folder handle. Only the name is recorded here:
// the caller owns the returned context and has to close it. Null means failure, and there is no
// second attempt.
void* RestoreTarget::CreateEncryptedTemporaryFile(const RestoreFile& record)
{
    const wxString own = OwnTemporaryName(record);
    const wxString name = own.empty() ? MakeTempFileName() : own;
    const wxString path = name.empty() ? name : folderPath + L"\\" + (own.empty() ? L"." + NameOf(name) : own);
    void* context = nullptr;
    DWORD error = ERROR_PATH_NOT_FOUND;
    if (!path.empty() && AsRequester([&] {
            error = OpenEncryptedFileRawW(path.wc_str(), CREATE_FOR_IMPORT, &context);
            return error == ERROR_SUCCESS;
        })) {
        temporaryName = NameOf(path);
        return context;
    }
    LogError("Unable to open encrypted file %s for writing restore file %s: %d", path, record.manifestPath,
             int(error));
    return nullptr;
}

// Does nothing once the file has been moved or already discarded. The name is resolved in the
// folder open now, so discard before EnsureFolder switches to another one.
void RestoreTarget::DiscardTemporaryFile()
{
    if (temporary != INVALID_HANDLE_VALUE)
        CloseHandle(temporary);
    temporary = INVALID_HANDLE_VALUE;
    if (temporaryName.empty())
        return;
    const wxString name = temporaryName;
    temporaryName.clear();
    if (Exists(name) && !AsRequester([&] { return DeleteFileInFolder(folder, name.wc_str()) != FALSE; }))
        LogError("Unable to delete temporary restore file %s: %d", folderPath + L"\\" + name, int(GetLastError()));
}

bool RestoreTarget::RemoveForOverwrite(const wxString& name, DWORD attributes)
{
    const wxString path = folderPath + L"\\" + name;
    // Windows refuses to delete a read-only file, so that bit is cleared first and the others
    // kept: 0x21 becomes 0x20.
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !AsRequester([&] {
            return SetFileAttributesInFolder(folder, name.wc_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != FALSE;
        })) {
        LogError("Unable to remove readonly attribute of target file %s: %d", path, int(GetLastError()));
        return false;
    }
    if (!AsRequester([&] { return DeleteFileInFolder(folder, name.wc_str()) != FALSE; })) {
        LogError("Unable to delete target file %s: %d", path, int(GetLastError()));
        return false;
    }
    return true;
}

// Takes the target's own name when it is free or could be freed by overwriting. A directory is
// never removed, and a file that cannot be removed leads to a numbered name instead of a failure.
bool RestoreTarget::ChooseName(const RestoreFile& record, wxString& chosen)
{
    const wxString target = NameOf(record.targetPath);
    DWORD attributes = 0;
    if (!Exists(target, &attributes) ||
        (record.overwrite && !(attributes & FILE_ATTRIBUTE_DIRECTORY) && RemoveForOverwrite(target, attributes))) {
        chosen = target;
        return true;
    }
    // The number goes before the last dot: "archive.tar.gz" becomes "archive.tar (1).gz".
    const size_t dot = target.rfind(L'.');
    const bool hasExtension = dot != wxString::npos;
    const wxString base = hasExtension ? target.Left(dot) : target;
    const wxString extension = hasExtension ? target.Mid(dot) : wxString();
    for (int number = 1; number <= kMaxNumberedName; ++number) {
        chosen = wxString::Format(L"%s (%d)%s", base, number, extension);
        if (!Exists(chosen))
            return true;
    }
    LogError("No free name to restore %s", record.targetPath);
    return false;
}

void RestoreTarget::Finish(const RestoreFile& record)
{
    // Only in place is the folder the one the version's file was in; a
    // version that says nothing keeps the requester as the owner.
    const bool inPlace = IsSameFolder(record.targetPath, record.manifestPath);
    // Without this flag the version says nothing about ownership, so neither owner nor group is
    // given.
    const bool carried = record.attributes & FILE_ATTRIBUTE_POSIX_MODE;
    const bool giveOwner = inPlace && carried && !(record.attributes & FILE_ATTRIBUTE_POSIX_OTHER_OWNER);
    const bool giveGroup = inPlace && carried && !(record.attributes & FILE_ATTRIBUTE_POSIX_OTHER_GROUP);
    bool groupRestored = false;
    if ((giveOwner || giveGroup) &&
        !AsRequester([&] { return SetFileOwnerFromFolder(folder, temporary, giveOwner, giveGroup) != FALSE; })) {
        LogInfo("Kept the owner of %s: %d", record.targetPath, int(GetLastError()));
        // Someone other than root may still give a group of their own.
        if (giveOwner && giveGroup)
            groupRestored = AsRequester([&] { return SetFileOwnerFromFolder(folder, temporary, false, true) != FALSE; });
    } else {
        // Also reached when nothing was to be given, and then giveGroup is false.
        groupRestored = giveGroup;
    }
    // After the ownership step, because ApplyMetadata needs to know whether the group was really
    // restored.
    AsRequester([&] {
        record.ApplyMetadata(temporary, groupRestored);
        return true;
    });
}

// Updates the record to the path actually used. On failure the temporary file stays recorded, for
// DiscardTemporaryFile to remove.
std::int32_t RestoreTarget::MoveIntoPlace(RestoreFile& record)
{
    // Never replacing: the target's own name is tried first, and only when
    // it is taken is a name chosen (the target freed, or a numbered one). A
    // name taken since it was chosen, by another file of the restore or by
    // someone else, is chosen again, a few times.
    const auto moveTo = [&](const wxString& to) {
        return AsRequester([&] { return MoveFileInFolder(folder, temporaryName.wc_str(), to.wc_str()) != FALSE; });
    };
    wxString chosen = NameOf(record.targetPath);
    bool moved = moveTo(chosen);
    // Only a taken name is worth another round; any other error ends the loop. With overwrite set,
    // the first move fails on the existing file, ChooseName deletes it, and the second move takes
    // its name.
    for (int attempt = 0; !moved && GetLastError() == ERROR_ALREADY_EXISTS && attempt < kChooseAttempts; ++attempt) {
        if (!ChooseName(record, chosen))
            return ResultCode::RestoreWriteFailed;
        moved = moveTo(chosen);
    }
    // Compared before the next statement replaces targetPath; true when a numbered name was used.
    record.keptExisting = chosen != NameOf(record.targetPath);
    record.targetPath = folderPath + L"\\" + chosen;
    if (!moved) {
        LogError("Unable to move temp file into place (%s): %d", record.targetPath, int(GetLastError()));
        return ResultCode::RestoreWriteFailed;
    }
    // The file now has its final name, so a later discard must find nothing to delete.
    temporaryName.clear();
    if (temporary != INVALID_HANDLE_VALUE)
        CloseHandle(temporary);
    temporary = INVALID_HANDLE_VALUE;
    return ResultCode::Ok;
}
