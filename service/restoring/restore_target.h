// RestoreTarget: the file-system side of restoring one file, every step
// done with the file-system identity of the user who asked for the
// restore, so that files land only where that user may write and belong
// to that user. The data goes into a new temporary file beside the target
// (created exclusively, no link followed), which is then moved under a
// free name without replacing anything.
//
// Each operation takes the identity for itself only: the log and the
// service's own files are written between them as the service.
//
// Thread-safety: used by the restoring thread only.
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
    // Deletes a temporary file still left.
    ~RestoreTarget();
    RestoreTarget(const RestoreTarget&) = delete;
    RestoreTarget& operator=(const RestoreTarget&) = delete;

    // Makes the target's folder unless it is a drive or share root, or it
    // was made for the file before (a folder removed since is made again
    // when the temporary file cannot be created in it). 0 or
    // RestoreFolderFailed (logged).
    std::int32_t EnsureFolder(const wxString& targetPath);

    // A new temporary file in the target's folder, open for writing, or
    // INVALID_HANDLE_VALUE (logged). REQUIRES: no temporary file is held.
    HANDLE CreateTemporaryFile(const RestoreFile& record);
    // The raw import context of a new encrypted temporary file, or null
    // (logged).
    void* CreateEncryptedTemporaryFile(const RestoreFile& record);
    // Deletes the temporary file, if any.
    void DiscardTemporaryFile();

    // Chooses the name (the target, or the first free "name (n).ext" when
    // something is there and may not be replaced), moves the temporary file
    // there and stores the name as the record's target path. 0 or
    // RestoreWriteFailed (logged).
    std::int32_t MoveIntoPlace(RestoreFile& record);
    // Gives the file at the record's target path its folder's permissions
    // and the version's attributes and times.
    void Finish(const RestoreFile& record);

private:
    // Runs operation (which returns bool and leaves the last error) as the
    // requester; false when the identity could not be taken.
    template <typename Operation>
    bool AsRequester(Operation operation);
    bool Exists(const wxString& path, DWORD* attributes = nullptr);
    // Frees the target path for an overwrite; false when something stays.
    bool RemoveForOverwrite(const wxString& path, DWORD attributes);
    bool ChooseName(RestoreFile& record, wxString& chosen);
    wxString NewTemporaryName(const wxString& targetPath) const;

    const FileSystemUser& requester;
    wxString temporaryPath;
    // The folder EnsureFolder made or found last.
    wxString ensuredFolder;
};
