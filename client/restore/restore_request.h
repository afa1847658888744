// Restore requests built from the manifest: the desktop programs choose
// backed-up files and folders, a backup time and where the files go; the
// request lists every file below the choice with the version of that time
// and its target (restore_target.h), and is stored in state.dat for the
// service's restores thread. The caller then announces it over the pipe
// (code 51) and may wait for it with RestoresDb::GetRestoreStatus.
//
// The request is written straight into state.dat, which only administrators
// may change: for any other user nothing is stored and the call fails as a
// failed store does. The request names the calling user as its requester,
// the account the service writes the files as.
//
// Users: the configuration utility's restore panel, its system-state
// restore (VssRestoreClient) and the file-manager extension.
// Thread-safety: any thread; the manifest object given belongs to the
// calling thread for the call.
#pragma once

#include "stores/manifest/sqlite_manifest.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstdint>

// The reason logged when a user who is no administrator asks for a restore.
inline constexpr char kRestoreNeedsAdministrator[] = "only an administrator may request a restore";

// What a restore request asks for.
struct RestoreChoice {
    // Files or folders, as the manifest names them.
    wxArrayString paths{};
    // 0 the newest version, -1 the newest that is no deletion, else the
    // newest at or before that time.
    std::int64_t backupTime = 0;
    // Where the files go (restore_target.h; each empty or ending with "\").
    wxString sourcePrefix{};
    wxString targetFolder{};
    bool overwrite = false;
    // The machine whose backups are restored (empty: this one), its alias
    // and key.
    wxString machineId{};
    wxString machineAlias{};
    wxString encryptionKey{};
    // The manifest read: the given object (held for the call) or, without
    // one, the one of manifestName (empty: the current manifest).
    wxString manifestName{};
    SqliteManifest* manifest = nullptr;
    // A request of the program's own (a copy it needs), not the user's.
    bool internal = false;
};

// Stores a request for every file below the chosen paths with the version
// of the chosen time. A path without a version at that time is left out,
// and so, logged, is a name that would leave its target folder.
//
// Returns the new restore id, or -1, logged, when the manifest is missing,
// the caller is no administrator, a name cannot be restored without
// overwriting, or the store failed; nothing is stored then.
std::int64_t BuildRestoreRequest(const RestoreChoice& choice);
