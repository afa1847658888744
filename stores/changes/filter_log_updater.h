// The writer of the change journal. The filter handler makes one for a
// pass over the filter log and adds an entry per logged operation; the
// sender clears the sent files' operations up to their send times and
// removes the rows left without operations; the backup run and the log-in
// thread empty the journal when change tracking starts over.
//
// From construction to destruction the writer holds the change journal's
// process-wide lock and one transaction, committed on destruction: a
// reader sees all of a pass or none of it. Each clearing operation is
// atomic within the pass (a failure leaves the journal as before it). When
// the pass is lost (a failed commit, or SQLite rolling the transaction back
// after an I/O error or a full disk), its changes are recovered by a rescan
// (lost_changes.h).
//
// Thread-safety: an object is used by one thread, the one that made it.
#pragma once

#include "stores/changes/changed_file.h"
#include "stores/changes/changes_database_lock.h"
#include "stores/changes/filter_log_updater_exception.h"
#include "stores/database/database_file.h"

#include <wx/wxsqlite3.h>

#include <cstdint>
#include <vector>

class FilterLogUpdater {
public:
    // Takes the lock, makes changes.dat hold a valid journal (creating it
    // anew only when it is missing or damaged) and begins the transaction.
    // Throws FilterLogUpdaterException; the lock is then free again and no
    // transaction is open.
    explicit FilterLogUpdater(int busyTimeoutMs = kDatabaseBusyTimeout);
    // Commits and releases the lock. A failed commit is logged, and the
    // pass's changes are recovered by a rescan.
    ~FilterLogUpdater();
    FilterLogUpdater(const FilterLogUpdater&) = delete;
    FilterLogUpdater& operator=(const FilterLogUpdater&) = delete;

    // The file's id, the file being added when the journal lacks it; -1 on
    // a database error.
    std::int64_t GetFileId(const wxString& device, const wxString& filename);
    // Adds one operation (a FilterOpType) of the file with that id.
    [[nodiscard]] bool AddEntry(std::int64_t fileId, std::int64_t timestamp, std::int32_t type, std::int64_t start,
                  std::int64_t end);
    // Removes every operation at or before the cut-off of each file, and the
    // files left without operations.
    void ClearFileChanges(const std::vector<ChangedFile>& files, std::int64_t cutOff);
    // The same, each file with its own cut-off.
    [[nodiscard]] bool ClearFileChangesPerFile(const std::vector<ChangedFileCutOff>& entries);
    // Removes files without operations and operations without a file.
    void RemoveOrphans();
    // Empties the journal.
    void ClearAll();

private:
    // Clears one file's operations up to the cut-off. Throws wxSQLite3Exception.
    void ClearFile(const wxString& device, const wxString& filename, std::int64_t cutOff);
    // After a failed step: when SQLite rolled the whole pass back, the pass's
    // changes and the file ids it added are gone; a new transaction begins.
    void CheckPassAfterFailure();

    ChangesDatabaseLock lock; // first member: released after the file is closed
    wxSQLite3Database database;
    wxSQLite3Statement selectFileId;
    wxSQLite3Statement insertFile;
    wxSQLite3Statement insertOp;
    wxSQLite3Statement deleteOps;
    wxSQLite3Statement deleteUnusedFile;
    bool passOpen = false;
};
