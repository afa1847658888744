// One file of a restore request (one restore_files row) in memory. The
// restore session fills in the outcome: done, the milliseconds the file
// took, the name actually written, and the time the server sent; then it
// puts the version's attributes and times on the written file.
//
// Thread-safety: a plain value.
#pragma once

#include "platform/base/win_types.h"

#include <wx/string.h>

#include <cstdint>

struct RestoreFile {
    RestoreFile(const wxString& manifestPath, const wxString& targetPath, std::int64_t fileSize, bool overwrite,
                std::uint32_t ctime, std::uint32_t timestamp, std::uint32_t attributes, std::int64_t rowId = -1)
        : fileSize(fileSize), rowId(rowId), manifestPath(manifestPath), targetPath(targetPath), overwrite(overwrite),
          ctime(ctime), timestamp(timestamp), attributes(attributes)
    {
    }

    // The file has been restored (its row has a restore_time).
    bool done = false;
    std::int64_t restoreTime = 0;
    // Size of the version to restore.
    std::int64_t fileSize;
    // The row's rowid; -1 for a file of a new request.
    std::int64_t rowId;
    // The path as the manifest stores it.
    wxString manifestPath;
    // Where the file is written; replaced by the name actually used.
    wxString targetPath;
    // Replace an existing file at the target.
    bool overwrite;
    // The target existed and stays as it was: the version was written
    // beside it under a numbered name. Not stored.
    bool keptExisting = false;
    // Seconds since 1970; 0 for none.
    std::uint32_t ctime;
    // Seconds since 1970: the version's time, replaced by the time the
    // server sends with the data; the restored file's last-write time.
    std::uint32_t timestamp;
    // Windows file attributes of the version.
    std::uint32_t attributes;
    // The content hash of the version's stored bytes (40 hex digits) where
    // the manifest holds it for a whole copy; empty: unknown. Not stored.
    wxString contentHash;
    // The version's modification time (Unix seconds) where the manifest
    // holds it; 0: unknown. Not stored.
    std::uint32_t versionMtime = 0;

    // Sets the attributes (read-only, hidden, system, archive, temporary,
    // not-content-indexed only), the permissions, the creation time from
    // ctime unless it is 0 and the last-write time from timestamp on the
    // open restored file. The permissions are the version's, its group's
    // only as far as others have them unless groupRestored (the file has
    // the version's group), and 0600 for a version that carries none: a
    // restore lets nobody read what the original did not. A failure is
    // logged.
    void ApplyMetadata(HANDLE file, bool groupRestored) const;
};
