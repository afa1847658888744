/*
 * Writes the change journal in passes, each being one transaction that the constructor begins and
 * the destructor commits. GetFileId supplies the id that AddEntry stores operations under, and the
 * clearing methods wrap their deletes in a ClearingStep, so that a failure undoes that step and
 * not the entries added before it. After a failed statement CheckPassAfterFailure finds out
 * whether SQLite ended the transaction, and passOpen records whether there is still one to commit.
 * Cached file ids are dropped whenever rows behind them may have gone.
 */
#include "stores/changes/filter_log_updater.h"

#include "runtime/log/log.h"
#include "stores/changes/file_id_cache.h"
#include "stores/changes/file_id_lookup.h"
#include "stores/changes/filter_log_schema.h"
#include "stores/changes/lost_changes.h"

namespace {

// Makes one clearing operation atomic inside the pass's transaction: rolled
// back to its start unless released.
class ClearingStep {
public:
    explicit ClearingStep(wxSQLite3Database& database) : database(database)
    {
        // A savepoint can nest inside the pass's open transaction, where a second BEGIN would
        // fail.
        database.ExecuteUpdate("SAVEPOINT clearing_step");
    }
    // Runs while the exception unwinds, so a failed clearing is undone before the catch block
    // calls CheckPassAfterFailure. ROLLBACK TO undoes the changes but leaves the savepoint in
    // place, so RELEASE must follow to remove it.
    ~ClearingStep()
    {
        if (released)
            return;
        try {
            database.ExecuteUpdate("ROLLBACK TO clearing_step");
            database.ExecuteUpdate("RELEASE clearing_step");
        } catch (const wxSQLite3Exception&) {
            // SQLite already rolled the whole transaction back; the caller
            // finds that out and reports it.
        }
    }
    ClearingStep(const ClearingStep&) = delete;
    ClearingStep& operator=(const ClearingStep&) = delete;

    void Release()
    {
        database.ExecuteUpdate("RELEASE clearing_step");
        // Set only after the statement succeeded: if RELEASE throws, the destructor still rolls
        // the step back.
        released = true;
    }

private:
    wxSQLite3Database& database;
    bool released = false;
};

} // namespace

FilterLogUpdater::FilterLogUpdater(int busyTimeoutMs)
{
    // On a throw the members go in reverse order: statements, the file, the lock.
    try {
        OpenChangesDatabase(database, busyTimeoutMs);
    } catch (const wxSQLite3Exception& error) {
        throw FilterLogUpdaterException(
            wxString::Format("Failed to open filter log (%d: %s)", error.GetErrorCode(), error.GetMessage()));
    }
    // Must come before the pass's transaction, because it runs transactions of its own and may
    // replace the file.
    PrepareFilterLog(database, busyTimeoutMs);
    try {
        database.ExecuteUpdate("begin transaction");
        passOpen = true;
        selectFileId = database.PrepareStatement("SELECT id FROM files WHERE device=? AND filename=?");
        insertFile = database.PrepareStatement("INSERT INTO files(device,filename) VALUES(?,?)");
        insertOp = database.PrepareStatement("INSERT INTO ops(filename_id,timestamp,type,start,end) VALUES(?,?,?,?,?)");
        deleteOps = database.PrepareStatement("DELETE FROM ops WHERE filename_id=? AND timestamp<=?");
        // The bare id in the subquery means files.id, since ops has no column of that name.
        deleteUnusedFile = database.PrepareStatement(
            "DELETE FROM files WHERE files.id=? AND NOT EXISTS (SELECT * FROM ops WHERE filename_id=id)");
    } catch (const wxSQLite3Exception& error) {
        // Nothing was written yet: the transaction rolls back as the file closes.
        throw FilterLogUpdaterException(
            wxString::Format("Failed to open filter log (%d: %s)", error.GetErrorCode(), error.GetMessage()));
    }
}

FilterLogUpdater::~FilterLogUpdater()
{
    // The flag is false when no new transaction could be begun after a rollback; later statements
    // then committed by themselves.
    if (!passOpen)
        return;
    try {
        database.ExecuteUpdate("commit transaction");
    } catch (const wxSQLite3Exception& error) {
        LogMessage("Failed to commit filter log (%d: %s)", error.GetErrorCode(), error.GetMessage());
        try {
            // A busy commit leaves the transaction open.
            if (!database.GetAutoCommit())
                database.ExecuteUpdate("rollback transaction");
        } catch (const wxSQLite3Exception&) {
            // Closing the file rolls back all the same.
        }
        // Ids handed out in this pass may name rows that were rolled back, and a later pass using
        // them would add operations without a file.
        ClearFileIdCache();
        ScheduleRescanForLostChanges(wxS("The file changes of a filter log pass were lost"));
    }
}

std::int64_t FilterLogUpdater::GetFileId(const wxString& device, const wxString& filename)
{
    try {
        const std::int64_t id = LookUpFileId(selectFileId, device, filename);
        if (id != -1)
            return id;
        // The index on device and filename is not unique. It is the lookup above, made under the
        // journal's lock, that keeps out a second row for the same file.
        insertFile.Reset();
        insertFile.Bind(1, device);
        insertFile.Bind(2, filename);
        insertFile.ExecuteUpdate();
        return database.GetLastRowId().GetValue();
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to add file to filter log (%d: %s)", error.GetErrorCode(), error.GetMessage());
        CheckPassAfterFailure();
        return -1;
    }
}

// The id is not checked against files: an operation stored under an id without a row is an orphan,
// which RemoveOrphans deletes.
bool FilterLogUpdater::AddEntry(std::int64_t fileId, std::int64_t timestamp, std::int32_t type, std::int64_t start,
                                std::int64_t end)
{
    try {
        insertOp.Reset();
        insertOp.Bind(1, wxLongLong(fileId));
        insertOp.Bind(2, wxLongLong(timestamp));
        insertOp.Bind(3, int(type));
        insertOp.Bind(4, wxLongLong(start));
        insertOp.Bind(5, wxLongLong(end));
        insertOp.ExecuteUpdate();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to add filter log entry (%d: %s)", error.GetErrorCode(), error.GetMessage());
        CheckPassAfterFailure();
        return false;
    }
}

// Deletes the operations up to the cut-off, then the files row if none is left. With a cut-off of
// 100, operations at 90 and 100 go, while one at 101 stays and keeps the row. Errors pass to the
// caller, whose ClearingStep also undoes the files cleared before this one.
void FilterLogUpdater::ClearFile(const wxString& device, const wxString& filename, std::int64_t cutOff)
{
    const std::int64_t id = LookUpFileId(selectFileId, device, filename);
    if (id == -1)
        return;
    deleteOps.Reset();
    deleteOps.Bind(1, wxLongLong(id));
    deleteOps.Bind(2, wxLongLong(cutOff));
    deleteOps.ExecuteUpdate();
    if (id == 0)
        return;
    deleteUnusedFile.Reset();
    deleteUnusedFile.Bind(1, wxLongLong(id));
    deleteUnusedFile.ExecuteUpdate();
}

void FilterLogUpdater::ClearFileChanges(const std::vector<ChangedFile>& files, std::int64_t cutOff)
{
    try {
        ClearingStep step(database);
        for (const ChangedFile& file : files)
            ClearFile(file.device, file.filename, cutOff);
        step.Release();
        // The whole cache goes, because SQLite may give a deleted row's id to another file later.
        ClearFileIdCache();
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to clear file changes (%d: %s)", error.GetErrorCode(), error.GetMessage());
        CheckPassAfterFailure();
    }
}

// Handles the entries as one step: after false, none of them has been cleared, not even those
// before the failing one.
bool FilterLogUpdater::ClearFileChangesPerFile(const std::vector<ChangedFileCutOff>& entries)
{
    try {
        ClearingStep step(database);
        for (const ChangedFileCutOff& entry : entries)
            ClearFile(entry.device, entry.filename, entry.cutOff);
        step.Release();
        ClearFileIdCache();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to clear file changes (%d: %s)", error.GetErrorCode(), error.GetMessage());
        CheckPassAfterFailure();
        return false;
    }
}

void FilterLogUpdater::RemoveOrphans()
{
    try {
        ClearingStep step(database);
        // One run of each delete is enough: a file removed here had no operations to orphan, and
        // an operation removed next had no file to leave empty.
        database.ExecuteUpdate("DELETE FROM files WHERE NOT EXISTS (SELECT * FROM ops WHERE filename_id=id)");
        database.ExecuteUpdate("DELETE FROM ops WHERE NOT EXISTS (SELECT * FROM files WHERE filename_id=id)");
        step.Release();
        // The files rows that went may be among the filter handler's ids.
        ClearFileIdCache();
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to clear state on synchronized files (%d: %s)", error.GetErrorCode(), error.GetMessage());
        CheckPassAfterFailure();
    }
}

void FilterLogUpdater::ClearAll()
{
    // Done first and outside the try, so the ids go even if the deletes fail; the cost is only
    // fresh lookups.
    ClearFileIdCache();
    try {
        ClearingStep step(database);
        database.ExecuteUpdate("DELETE FROM files");
        database.ExecuteUpdate("DELETE FROM ops");
        step.Release();
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to clear file changes database (%d: %s)", error.GetErrorCode(), error.GetMessage());
        CheckPassAfterFailure();
    }
}

void FilterLogUpdater::CheckPassAfterFailure()
{
    try {
        // Autocommit is on when no transaction is open, which during a pass means that SQLite
        // rolled it back by itself. If the transaction survived, the earlier entries are still in
        // it and nothing needs doing.
        if (!passOpen || !database.GetAutoCommit())
            return;
        // Cleared before the new BEGIN, so that if this fails the destructor does not try to
        // commit a transaction that is not there.
        passOpen = false;
        ClearFileIdCache();
        ScheduleRescanForLostChanges(wxS("A filter log pass was rolled back after a database error"));
        database.ExecuteUpdate("begin transaction");
        passOpen = true;
    } catch (const wxSQLite3Exception& error) {
        // The operations that follow commit one by one.
        LogError("Failed to begin filter log transaction (%d: %s)", error.GetErrorCode(), error.GetMessage());
    }
}
