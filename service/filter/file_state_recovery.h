// File-state recovery after gaps in the filter driver's log. A file in
// state 1 is patched from the changes the journal lists; when the driver
// was blind (fresh install, improper shutdown, a lost log) the journal may
// miss some, and a patch from an incomplete journal would corrupt the
// servers' copy. The recovery proves the journal complete for each such
// file, or re-derives its changed blocks from its stored block signature,
// or rebases it (state 0: the next backup sends it in full). Every doubt
// ends in a rebase.
//
// Runs inside a log pass, on its thread, under the filter-log lock
// (filter_handler.h). A stop request of that thread ends a recovery
// before it changes any state and schedules it again
// ("recoverfilestates").
#pragma once

#include "platform/base/win_types.h"
#include "stores/changes/filter_log_updater.h"
#include "stores/file_states/file_state_db.h"
#include "stores/manifest/sqlite_manifest.h"

#include <cstdint>
#include <vector>

// The manifest a recovery uses: the given one with one more reference, or
// the current manifest. When none opens, every file state is reset to 0
// and the journal emptied, and null is returned.
ManifestPtr OpenRecoveryManifest(SqliteManifest* manifest);

// Recovers the files in state 1 whose journal may be incomplete since the
// blind timestamp (FILETIME units): a file that still matches its latest
// patch, or whose latest journal entry is newer than its last write and
// older than the blind time, stays patchable; the others are recovered.
void RecoverFileStatesSince(std::int64_t blindTimestamp, SqliteManifest& manifest);

// Whether the file's inode changed at or after backupTime (Unix seconds),
// which cp -p, touch -r and the like cannot set back: a file whose time and
// padded size still match a version backed up before then may have other
// bytes. A file that cannot be asked is taken as changed.
bool ChangedSinceBackup(const wxString& path, std::uint32_t backupTime);

// Recovers every file in state 1.
void RecoverAllFileStates(SqliteManifest& manifest);

// Recalculates the changes of each file; a locked file gets a second try
// from a snapshot of its volume. The files left are set to state 0, and
// "recoverfilestates" is cleared once they are.
void ApplyFileStateRecovery(const std::vector<wxString>& paths, SqliteManifest& manifest, FileStateDb& fileStates);

// Compares the file (read through handle when given, else opened by path)
// block by block with its stored signature, which must describe its latest
// patch, and adds a WRITE entry for every block that differs and for any
// tail beyond the signature. 1: the journal is now complete and the file
// stays patchable; -1: the file is locked; 0: rebase.
int RecalculateFileChanges(FilterLogUpdater& journal, const wxString& path, HANDLE handle, SqliteManifest& manifest);
