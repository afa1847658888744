// RestoreTarget: the file-system side of restoring one file, every step
// done with the file-system identity of the user who asked for the
// restore, so that files land only where that user may write and belong
// to that user. The target's folder is walked to once (made where
// missing) and kept open; every later step names an entry of that very
// folder (platform/files/folder_files.h), so that swapping a folder on the
// way for a link cannot send a write elsewhere. The data go into a new
// temporary file beside the target (created exclusively, mode 0600), which
// gets its owner, permissions, attributes and times while it is still
// hidden and is then moved under a free name without replacing anything.
// A stored request's file always gets the same temporary name (its row
// id), so that what a killed restore left can be found and removed.
//
// Each operation takes the identity for itself only: the log and the
// service's own files are written between them as the service.
//
// Thread-safety: used by one thread at a time. The targets of one restore
// may work side by side on different target paths: a name one of them
// chose and another took meanwhile is chosen again.
#pragma once

#include "platform/base/win_types.h"
#include "platform/security/file_system_identity.h"
#include "stores/restores/restore_file.h"

#include <wx/string.h>

#include <cstdint>

class RestoreTarget {
public:
    // requester must outlive the target.
    explicit RestoreTarget(const FileSystemUser& requester) : requester(requester) {}
    // Deletes a temporary file still left and closes the folder.
    ~RestoreTarget();
    RestoreTarget(const RestoreTarget&) = delete;
    RestoreTarget& operator=(const RestoreTarget&) = delete;

    // Makes the target's folder where it is missing and keeps it open for
    // the steps that follow (a kept folder removed since is made again when
    // the temporary file is created). 0 or RestoreFolderFailed (logged).
    std::int32_t EnsureFolder(const wxString& targetPath);

    // A new temporary file in the target's folder, open for writing, or
    // INVALID_HANDLE_VALUE (logged); the target keeps the handle until the
    // file is moved or discarded. REQUIRES: EnsureFolder succeeded, no
    // temporary file is held.
    HANDLE CreateTemporaryFile(const RestoreFile& record);
    // The raw import context of a new encrypted temporary file, or null
    // (logged).
    void* CreateEncryptedTemporaryFile(const RestoreFile& record);
    // Deletes the temporary file, if any.
    void DiscardTemporaryFile();

    // For a request taken again after the service ended inside it: deletes
    // the temporary file an earlier run left for the record, and answers
    // whether the record's target holds the version already: a file of
    // mtime (Unix seconds) whose size, enciphered when keyed, is the
    // version's stored size. REQUIRES: no temporary file is held.
    bool PutBackAfterKill(const RestoreFile& record, std::uint32_t mtime, bool keyed);

    // Gives the temporary file its owner and group (the folder's, where
    // the version says its file had them and is restored in place) and
    // the version's permissions, attributes and times.
    void Finish(const RestoreFile& record);
    // Chooses the name (the target, or the first free "name (n).ext" when
    // something is there and may not be replaced), moves the temporary file
    // there and stores the name as the record's target path; a name taken
    // between choosing and moving is chosen again. 0 or RestoreWriteFailed
    // (logged).
    std::int32_t MoveIntoPlace(RestoreFile& record);

private:
    // Runs operation (which returns bool and leaves the last error) as the
    // requester; false when the identity could not be taken.
    template <typename Operation>
    bool AsRequester(Operation operation);
    bool Exists(const wxString& name, DWORD* attributes = nullptr);
    // Frees the name for an overwrite; false when something stays.
    bool RemoveForOverwrite(const wxString& name, DWORD attributes);
    bool ChooseName(const RestoreFile& record, wxString& chosen);
    // The record's own temporary name; empty for a file of no stored request.
    static wxString OwnTemporaryName(const RestoreFile& record);
    void CloseFolder();

    const FileSystemUser& requester;
    HANDLE folder = INVALID_HANDLE_VALUE;
    // The kept folder's path, as the request names it.
    wxString folderPath;
    HANDLE temporary = INVALID_HANDLE_VALUE;
    wxString temporaryName;
};
