/*
 * Answers questions about the change journal through statements prepared once, in the constructor.
 * A query takes the process-wide lock, checks that the connection is open, resets and binds its
 * statement and reads the rows; an SQLite exception ends in a log entry and a fallback answer
 * rather than reaching the caller. The statements are state shared by all calls on the object, so
 * two queries on it must not overlap.
 */
#include "stores/changes/changes_db.h"

#include "runtime/log/log.h"
#include "stores/changes/changes_database_lock.h"
#include "stores/changes/file_id_lookup.h"
#include "stores/changes/filter_log_schema.h"
#include "stores/changes/filter_op_type.h"

#include <sqlite3.h>

namespace {

// A reader that stayed closed answers every query with this error.
void CheckOpen(const wxSQLite3Database& database)
{
    if (!database.IsOpen())
        throw wxSQLite3Exception(SQLITE_CANTOPEN, wxS("the change journal is not open"));
}

} // namespace

// Every query reads its rows to the end or resets its statement, so that
// the reader holds no read lock on the file between queries: a held lock
// would keep the writer's commit waiting.

ChangesDb::ChangesDb(int busyTimeoutMs)
{
    try {
        OpenChangesDatabase(database, busyTimeoutMs);
        // A file without the journal's table is a quiet case: the reader closes with no log entry,
        // while a failure to prepare a statement below is logged.
        if (!DatabaseTableExists(database, wxS("files"))) {
            database.Close();
            return;
        }
        // EXISTS returns a file once however many of its operations match, which a join would not.
        selectChangedFiles = database.PrepareStatement(
            "SELECT device,filename FROM files WHERE EXISTS "
            "(SELECT filename_id FROM ops WHERE timestamp<=? AND filename_id=id)");
        selectFilesWithOpType = database.PrepareStatement(
            "SELECT device,filename FROM files WHERE EXISTS "
            "(SELECT filename_id FROM ops WHERE timestamp<=? AND filename_id=id AND type=?)");
        selectFileId = database.PrepareStatement("SELECT id FROM files WHERE device=? AND filename=?");
        selectLastTimestamp = database.PrepareStatement("SELECT MAX(timestamp) FROM ops WHERE filename_id=?");
        selectOps = database.PrepareStatement(
            "SELECT type,start,end FROM ops WHERE filename_id=? AND timestamp<=? ORDER BY timestamp ASC");
        selectNewestType = database.PrepareStatement(
            "SELECT type FROM files, ops WHERE device=? AND filename=? AND ops.filename_id=files.id "
            "ORDER BY ops.timestamp DESC LIMIT 1");
    } catch (const wxSQLite3Exception& error) {
        LogError("Unable to open changed db: %s", error.GetMessage());
        // A late failure can leave earlier statements prepared. They are let go before the
        // connection, because SQLite does not close a connection that still has live statements.
        selectChangedFiles = wxSQLite3Statement();
        selectFilesWithOpType = wxSQLite3Statement();
        selectFileId = wxSQLite3Statement();
        selectLastTimestamp = wxSQLite3Statement();
        selectOps = wxSQLite3Statement();
        selectNewestType = wxSQLite3Statement();
        if (database.IsOpen())
            database.Close();
    }
}

void ChangesDb::ReadFiles(wxSQLite3Statement& statement, std::set<ChangedFile>& files)
{
    wxSQLite3ResultSet rows = statement.ExecuteQuery();
    // Filling the caller's set row by row keeps what was read before an exception; a set returned
    // by value would be lost with it.
    while (rows.NextRow())
        files.insert(ChangedFile{rows.GetString(0), rows.GetString(1)});
}

std::set<ChangedFile> ChangesDb::GetChangedFiles(std::int64_t cutOff)
{
    ChangesDatabaseLock lock;
    std::set<ChangedFile> files;
    try {
        CheckOpen(database);
        // SQLite refuses new bindings on a statement that is still running, as one may be after an
        // exception in an earlier query.
        selectChangedFiles.Reset();
        selectChangedFiles.Bind(1, wxLongLong(cutOff));
        ReadFiles(selectChangedFiles, files);
    } catch (const wxSQLite3Exception& error) {
        LogWarning("Failed to get changed files (%d: %s)", error.GetErrorCode(), error.GetMessage());
    }
    return files;
}

// One matching creation is enough and later operations are not looked at: a directory with a
// creation at 100 and a deletion at 200 is still listed for a cut-off of 250.
std::set<ChangedFile> ChangesDb::GetCreatedDirectories(std::int64_t cutOff)
{
    ChangesDatabaseLock lock;
    std::set<ChangedFile> files;
    try {
        CheckOpen(database);
        selectFilesWithOpType.Reset();
        selectFilesWithOpType.Bind(1, wxLongLong(cutOff));
        selectFilesWithOpType.Bind(2, int(OpCreateDirectory));
        ReadFiles(selectFilesWithOpType, files);
    } catch (const wxSQLite3Exception& error) {
        LogWarning("Failed to get files (%d: %s)", error.GetErrorCode(), error.GetMessage());
    }
    return files;
}

std::int64_t ChangesDb::GetLastChangeTime(const wxString& device, const wxString& filename)
{
    ChangesDatabaseLock lock;
    try {
        CheckOpen(database);
        const std::int64_t id = LookUpFileId(selectFileId, device, filename);
        if (id == -1)
            return -1;
        selectLastTimestamp.Reset();
        selectLastTimestamp.Bind(1, wxLongLong(id));
        std::int64_t time = 0;
        {
            wxSQLite3ResultSet rows = selectLastTimestamp.ExecuteQuery();
            // MAX over no operations still gives one row, holding NULL, which is read as 0. That
            // keeps a known file without operations apart from an unknown one, which has already
            // returned -1.
            if (rows.NextRow())
                time = rows.GetInt64(0).GetValue();
        }
        // Only one row was fetched, so the statement has not run to its end; without this reset it
        // would go on holding its read lock.
        selectLastTimestamp.Reset();
        return time;
    } catch (const wxSQLite3Exception& error) {
        LogWarning("Failed to get mtime from filter (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return -1;
    }
}

bool ChangesDb::IsFileChanged(const wxString& device, const wxString& filename)
{
    ChangesDatabaseLock lock;
    try {
        CheckOpen(database);
        selectNewestType.Reset();
        selectNewestType.Bind(1, device);
        selectNewestType.Bind(2, filename);
        bool changed = false;
        {
            wxSQLite3ResultSet rows = selectNewestType.ExecuteQuery();
            if (rows.NextRow()) {
                // Only the newest operation counts: a write at 10 followed by a deletion at 20
                // gives false. A NULL type is mapped to -1 and counts as a change, while no row at
                // all leaves the answer false.
                const int type = rows.IsNull(0) ? -1 : rows.GetInt(0);
                // A truncation changes the bytes as a write does: a file cut
                // short since its backup is not shown as unchanged.
                changed = type == -1 || type == OpWrite || type == OpTruncate || type == OpCreate ||
                          type == OpCreateDirectory;
            }
        }
        selectNewestType.Reset();
        return changed;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to get changed files (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return false;
    }
}

FileChanges ChangesDb::GetFileChanges(const wxString& device, const wxString& filename, std::int64_t cutOff)
{
    ChangesDatabaseLock lock;
    FileChanges changes;
    try {
        CheckOpen(database);
        const std::int64_t id = LookUpFileId(selectFileId, device, filename);
        if (id == -1)
            return changes;
        selectOps.Reset();
        selectOps.Bind(1, wxLongLong(id));
        selectOps.Bind(2, wxLongLong(cutOff));
        wxSQLite3ResultSet rows = selectOps.ExecuteQuery();
        // Apply builds on the operations before it, so the ascending order of the query matters.
        // The cut-off is inclusive: of operations at 10, 20 and 30, a cut-off of 20 replays the
        // first two. An error midway returns what was replayed until then, so the caller cannot
        // tell it from a complete answer.
        while (rows.NextRow())
            changes.Apply(rows.GetInt(0), rows.GetInt64(1).GetValue(), rows.GetInt64(2).GetValue());
    } catch (const wxSQLite3Exception& error) {
        LogWarning("Failed to get changed files (%d: %s)", error.GetErrorCode(), error.GetMessage());
    }
    return changes;
}
