// The reader of the change journal: which files changed up to a time, which
// directories were created, a file's latest change and what its changes
// amount to (FileChanges). The file preparation of the backup engine and
// the shell extension use it.
//
// The connection is held from construction to destruction; each query
// holds the change journal's process-wide lock for its duration, so it
// never sees part of a writer's pass. A reader opened on a file without
// the journal's tables stays closed, and every query fails.
//
// Thread-safety: an object is used by one thread at a time.
#pragma once

#include "stores/changes/changed_file.h"
#include "stores/changes/file_changes.h"
#include "stores/database/database_file.h"

#include <wx/wxsqlite3.h>

#include <cstdint>
#include <set>

class ChangesDb {
public:
    // Opens changes.dat without the lock; failures are logged.
    explicit ChangesDb(int busyTimeoutMs = kDatabaseBusyTimeout);
    ChangesDb(const ChangesDb&) = delete;
    ChangesDb& operator=(const ChangesDb&) = delete;

    // Files with at least one operation at or before the cut-off. On an
    // error, what was read before it.
    std::set<ChangedFile> GetChangedFiles(std::int64_t cutOff);
    // Files with a directory creation at or before the cut-off.
    std::set<ChangedFile> GetCreatedDirectories(std::int64_t cutOff);
    // The time of the file's latest operation: -1 for a file the journal
    // does not know (and on an error), 0 for one without operations.
    std::int64_t GetLastChangeTime(const wxString& device, const wxString& filename);
    // Whether the file's newest operation (by timestamp) is a write, a
    // truncation, a creation or a directory creation, or has no type. False for a file
    // the journal does not know, and on an error, which is logged.
    bool IsFileChanged(const wxString& device, const wxString& filename);
    // The file's operations up to the cut-off, replayed in time order. A
    // file the journal does not know has BlockChanges, size -1, no blocks.
    FileChanges GetFileChanges(const wxString& device, const wxString& filename, std::int64_t cutOff);

private:
    // Runs a query of (device, filename) rows into `files`. Throws wxSQLite3Exception.
    void ReadFiles(wxSQLite3Statement& statement, std::set<ChangedFile>& files);

    wxSQLite3Database database;
    wxSQLite3Statement selectChangedFiles;
    wxSQLite3Statement selectFilesWithOpType;
    wxSQLite3Statement selectFileId;
    wxSQLite3Statement selectLastTimestamp;
    wxSQLite3Statement selectOps;
    wxSQLite3Statement selectNewestType;
};
