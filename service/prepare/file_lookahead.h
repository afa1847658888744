// FileLookahead: preparation's two store look-ups per file, the newest
// manifest version (with its record checksum) and the file state, read for
// a window of the files ahead in the run's list, one read transaction per
// store and window instead of one per file: each transaction costs a round
// of lock, journal and change-counter calls, more than the look-up.
//
// A window is read in one call that ends its transaction before it
// returns: no lock is held while files are read or handed on, so another
// connection's writer (the sender's commits) waits at most for one
// window's look-ups.
//
// A state read ahead is used only while no FileStateDb of the process has
// written the file states since (FileStateDb::GetWriteCount): the
// filter-log pass before a live file may reset states, and the state used
// must be the one after it; otherwise the window is read again from the
// file on. A version read ahead stays right: while preparation runs only
// the sender writes the manifest, and only for files it has prepared.
//
// Thread-safety: belongs to the preparation thread.
#pragma once

#include "service/prepare/files_to_prepare.h"
#include "stores/file_states/file_state_db.h"
#include "stores/manifest/sqlite_manifest.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class FileLookahead {
public:
    // The references must outlive the object.
    FileLookahead(const FilesToPrepare& files, SqliteManifest& manifest, FileStateDb& fileStates);

    // GetPatchInfo(files[index], -1, &checksum); once per file.
    std::unique_ptr<PatchInfo> GetNewestVersion(std::size_t index, std::int32_t& checksum);
    // GetFileState(files[index]).
    int GetFileState(std::size_t index);

private:
    // The files from index on, at most one window, made in window.
    std::span<const wxString> WindowFrom(std::size_t index);

    const FilesToPrepare& files;
    std::vector<wxString> window;
    SqliteManifest& manifest;
    FileStateDb& fileStates;
    std::size_t versionsStart = 0;
    std::vector<StoredVersion> versions;
    std::size_t statesStart = 0;
    std::vector<int> states;
    std::uint64_t statesWriteCount = 0;
};
