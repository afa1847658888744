/*
 * Records requests to restore backup sets through a staging folder, in two tables: one row for the
 * request and one for each backup set in it. Storing a request writes both; beginning it reads
 * them back and sets the start time; finishing it fills in the sets' results and the request's end
 * time and result. Other queries report a request's state or the latest request, and requests
 * whose staging folder is gone can be deleted. The public operations call CheckOpen inside their
 * try block, so a closed database ends in the same logged failure as any SQL error.
 */
#include "stores/restores/vss_restore_db.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/threads/time_utils.h"
#include "stores/database/database_transaction.h"
#include "stores/state/state_database.h"

#include <sqlite3.h>

#include <utility>

namespace {

// component_result of a set whose every component was restored.
constexpr int kSetRestoredInFull = 2;

// Whole seconds since 1970, so 1700000000999 milliseconds give 1700000000. Requests stored within
// the same second get equal times.
wxLongLong Now()
{
    return wxLongLong(GetCurrentTimeMs() / 1000);
}

// Whether the folder exists; trailing separators are ignored, but a drive
// root keeps its own.
bool FolderExists(wxString folder)
{
    while (folder.length() > 3 && (folder.EndsWith(wxS("\\")) || folder.EndsWith(wxS("/"))))
        folder.RemoveLast();
    // The failure value has every bit set, the directory bit included, so it has to be ruled out
    // first. Any failure of the call counts as no folder, and so does a plain file of that name.
    const DWORD attributes = GetFileAttributesW(folder.wc_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// An object that could not open the file answers every operation with this error.
void CheckOpen(const wxSQLite3Database& database)
{
    // Meant to be called inside a try block that handles wxSQLite3Exception, where it is logged
    // with its code like an error from SQLite.
    if (!database.IsOpen())
        throw wxSQLite3Exception(SQLITE_CANTOPEN, wxS("the state database is not open"));
}

} // namespace

// A wxSQLite3Exception is logged here and not passed on. The object then stays closed, and each
// later operation fails through CheckOpen.
VssRestoreDb::VssRestoreDb(int busyTimeoutMs)
{
    try {
        OpenStateDb(database, busyTimeoutMs);
        insertRequest = database.PrepareStatement(
            "INSERT INTO vss_restores (request_time, staging_directory, authoritative) VALUES (?,?,?)");
        // Only the two ids are stored. The result columns keep the schema's defaults until
        // FinishVssRestore updates the row.
        insertResult = database.PrepareStatement("INSERT INTO vss_results (vss_restore_id, backup_set_id) VALUES (?,?)");
        selectRequest = database.PrepareStatement(
            "SELECT staging_directory, authoritative FROM vss_restores WHERE vss_restore_id = ?");
        selectBackupSetIds = database.PrepareStatement("SELECT backup_set_id FROM vss_results WHERE vss_restore_id = ?");
        updateStartTime = database.PrepareStatement("UPDATE vss_restores SET start_time = ? WHERE vss_restore_id = ?");
        updateEndTime =
            database.PrepareStatement("UPDATE vss_restores SET end_time = ?, result = ? WHERE vss_restore_id = ?");
        updateResult = database.PrepareStatement(
            "UPDATE vss_results SET component_result = ?, writer_status = ?, restore_flags = ? WHERE vss_restore_id = ? "
            "AND backup_set_id = ?");
        selectRequestStatus = database.PrepareStatement(
            "SELECT start_time, end_time, result FROM vss_restores WHERE vss_restore_id = ?");
        selectResults = database.PrepareStatement(
            "SELECT backup_set_id, component_result, writer_status, restore_flags FROM vss_results WHERE "
            "vss_restore_id = ?");
        // On an empty table MAX gives null, and a comparison with null matches nothing, so the
        // query returns no row rather than failing.
        selectLastRequest = database.PrepareStatement(
            "SELECT vss_restore_id, staging_directory, authoritative, result FROM vss_restores WHERE request_time = "
            "(SELECT MAX(request_time) FROM vss_restores)");
        // The order puts requests with the same folder next to each other, which
        // RemoveDeletedRestoreInfo relies on.
        selectAllRequests =
            database.PrepareStatement("SELECT vss_restore_id, staging_directory FROM vss_restores ORDER BY staging_directory");
        deleteRequest = database.PrepareStatement("DELETE FROM vss_restores WHERE vss_restore_id = ?");
        deleteResults = database.PrepareStatement("DELETE FROM vss_results WHERE vss_restore_id = ?");
    } catch (const wxSQLite3Exception& error) {
        LogError("Could not open VSS restore DB (%d: %s)", error.GetErrorCode(), error.GetMessage());
        // The statements are let go before the connection, because SQLite does not fully close one
        // that still has prepared statements.
        for (wxSQLite3Statement* statement :
             {&insertRequest, &insertResult, &selectRequest, &selectBackupSetIds, &updateStartTime, &updateEndTime,
              &updateResult, &selectRequestStatus, &selectResults, &selectLastRequest, &selectAllRequests,
              &deleteRequest, &deleteResults})
            *statement = wxSQLite3Statement();
        if (database.IsOpen())
            database.Close();
    }
}

// Adds to what the set already holds. Neither this method nor BeginVssRestore clears it, so a
// caller that wants only this request's sets must pass an empty one. Errors go up to the caller's
// handler.
void VssRestoreDb::ReadBackupSetIds(std::int64_t requestId, std::set<std::int64_t>& backupSetIds)
{
    selectBackupSetIds.Reset();
    selectBackupSetIds.Bind(1, wxLongLong(requestId));
    wxSQLite3ResultSet rows = selectBackupSetIds.ExecuteQuery();
    while (rows.NextRow())
        backupSetIds.insert(rows.GetInt64(0).GetValue());
}

// Neither the start time nor the end time is tested, so a request can be begun again, and its
// start time is then replaced. The output values may have been filled before a later step fails,
// so they count only when the return is true.
bool VssRestoreDb::BeginVssRestore(std::int64_t requestId, wxString& stagingFolder,
                                   std::set<std::int64_t>& backupSetIds, bool& authoritative)
{
    try {
        CheckOpen(database);
        // The reads and the start mark see one state of the request.
        DatabaseTransaction transaction(database);
        selectRequest.Reset();
        selectRequest.Bind(1, wxLongLong(requestId));
        bool found = false;
        {
            // The block ends the result set before the statement is reset below.
            wxSQLite3ResultSet rows = selectRequest.ExecuteQuery();
            if (rows.NextRow()) {
                found = true;
                stagingFolder = rows.GetString(0);
                authoritative = rows.GetInt(1) != 0;
            }
        }
        selectRequest.Reset();
        // An unknown id leaves here without a commit, before anything has been written.
        if (!found) {
            LogError("Invalid vssRestoreId: %lld", static_cast<long long>(requestId));
            return false;
        }
        ReadBackupSetIds(requestId, backupSetIds);
        updateStartTime.Reset();
        updateStartTime.Bind(1, Now());
        updateStartTime.Bind(2, wxLongLong(requestId));
        updateStartTime.ExecuteUpdate();
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("BeginVssRestore error (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return false;
    }
}

// There is no return value: a failure is logged and the whole update undone, so the request keeps
// the end time and result it had before. A result for a set that is not in the request matches no
// row and changes nothing.
void VssRestoreDb::FinishVssRestore(const std::vector<VssSetResult>& results, std::int64_t requestId,
                                    std::int32_t result)
{
    try {
        CheckOpen(database);
        DatabaseTransaction transaction(database);
        for (const VssSetResult& setResult : results) {
            updateResult.Reset();
            updateResult.Bind(1, int(setResult.componentResult));
            updateResult.Bind(2, int(setResult.writerStatus));
            updateResult.Bind(3, int(setResult.restoreFlags));
            updateResult.Bind(4, wxLongLong(requestId));
            updateResult.Bind(5, wxLongLong(setResult.backupSetId));
            updateResult.ExecuteUpdate();
        }
        // Written in the same transaction as the set results, so a reader that finds the new end
        // time finds those results too.
        updateEndTime.Reset();
        updateEndTime.Bind(1, Now());
        updateEndTime.Bind(2, int(result));
        updateEndTime.Bind(3, wxLongLong(requestId));
        updateEndTime.ExecuteUpdate();
        transaction.Commit();
    } catch (const wxSQLite3Exception& error) {
        LogError("FinishVssRestore error (%d: %s)", error.GetErrorCode(), error.GetMessage());
    }
}

// Each request is deleted in a transaction of its own. An error part way therefore keeps the
// deletions already made, and the next call takes up the rest. True means the pass ran to its end,
// even if nothing was deleted.
bool VssRestoreDb::RemoveDeletedRestoreInfo()
{
    try {
        CheckOpen(database);
        // Read first: the folder tests run without holding the file.
        std::vector<std::pair<std::int64_t, wxString>> requests;
        selectAllRequests.Reset();
        {
            wxSQLite3ResultSet rows = selectAllRequests.ExecuteQuery();
            while (rows.NextRow())
                requests.emplace_back(rows.GetInt64(0).GetValue(), rows.GetString(1));
        }
        // Requests sharing a folder are neighbours, so a folder found missing
        // is not tested again; an empty folder equals the initial one.
        wxString lastRemovedFolder;
        for (const auto& [requestId, folder] : requests) {
            // Take two requests for D:\a, which is gone, and one for D:\b, which exists. The first
            // is tested and deleted, the second deleted without a test because the folder equals
            // the last one removed, and the third tested and kept.
            if (folder != lastRemovedFolder && FolderExists(folder))
                continue;
            // The request and its set rows go together, so no set rows are left without their
            // request.
            DatabaseTransaction transaction(database);
            deleteRequest.Reset();
            deleteRequest.Bind(1, wxLongLong(requestId));
            deleteRequest.ExecuteUpdate();
            deleteResults.Reset();
            deleteResults.Bind(1, wxLongLong(requestId));
            deleteResults.ExecuteUpdate();
            transaction.Commit();
            lastRemovedFolder = folder;
        }
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("RemoveDeletedRestoreInfo error (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return false;
    }
}

// Returns the new request's id, or -1 when nothing was stored. The ids come as a std::set, so each
// backup set gets one row, and the later update by request and set id finds just that one. An
// empty set stores a request without set rows.
std::int64_t VssRestoreDb::RequestVssRestore(const wxString& stagingFolder,
                                             const std::set<std::int64_t>& backupSetIds, bool authoritative)
{
    try {
        CheckOpen(database);
        DatabaseTransaction transaction(database);
        insertRequest.Reset();
        insertRequest.Bind(1, Now());
        insertRequest.Bind(2, stagingFolder);
        insertRequest.Bind(3, authoritative ? 1 : 0);
        insertRequest.ExecuteUpdate();
        // Taken before the set rows are inserted, since each insert changes the last row id.
        const wxLongLong requestId = database.GetLastRowId();
        for (const std::int64_t backupSetId : backupSetIds) {
            insertResult.Reset();
            insertResult.Bind(1, requestId);
            insertResult.Bind(2, wxLongLong(backupSetId));
            insertResult.ExecuteUpdate();
        }
        transaction.Commit();
        return requestId.GetValue();
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to build VSS restore request (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return -1;
    }
}

// An unknown id is logged and gives false with an empty list; the times and the result then keep
// the caller's values. A known request without set rows gives true and an empty list.
bool VssRestoreDb::GetSetRestoreStatus(std::int64_t requestId, std::int64_t& startTime, std::int64_t& endTime,
                                       std::int32_t& result, std::vector<VssSetResult>& results)
{
    results.clear();
    try {
        CheckOpen(database);
        selectRequestStatus.Reset();
        selectRequestStatus.Bind(1, wxLongLong(requestId));
        bool found = false;
        {
            wxSQLite3ResultSet rows = selectRequestStatus.ExecuteQuery();
            if (rows.NextRow()) {
                found = true;
                // A null time reads as 0, so 0 means not started or not ended. A null result would
                // read as 0 too, so endTime has to be looked at before result is relied on.
                startTime = rows.GetInt64(0).GetValue();
                endTime = rows.GetInt64(1).GetValue();
                result = rows.GetInt(2);
            }
        }
        selectRequestStatus.Reset();
        if (!found) {
            LogError("Invalid vssRestoreId: %lld", static_cast<long long>(requestId));
            return false;
        }
        selectResults.Reset();
        selectResults.Bind(1, wxLongLong(requestId));
        wxSQLite3ResultSet rows = selectResults.ExecuteQuery();
        while (rows.NextRow())
            results.push_back(VssSetResult{rows.GetInt64(0).GetValue(), rows.GetInt(1), rows.GetInt(2), rows.GetInt(3)});
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("GetSetRestoreStatus error (%d: %s)", error.GetErrorCode(), error.GetMessage());
        results.clear();
        return false;
    }
}

// Picks the request with the latest request time, whether or not it has finished. An empty table
// gives false without a log entry. When the return is true, an empty set means that no backup set
// is left to restore.
bool VssRestoreDb::GetLastRestoreInfo(std::int64_t& requestId, wxString& stagingFolder, bool& authoritative,
                                      std::int32_t& result, std::set<std::int64_t>& backupSetIds)
{
    backupSetIds.clear();
    try {
        CheckOpen(database);
        selectLastRequest.Reset();
        bool found = false;
        {
            wxSQLite3ResultSet rows = selectLastRequest.ExecuteQuery();
            if (rows.NextRow()) {
                found = true;
                requestId = rows.GetInt64(0).GetValue();
                stagingFolder = rows.GetString(1);
                authoritative = rows.GetInt(2) != 0;
                // No result yet: the request has not finished.
                result = rows.GetInt(3, -1);
            }
        }
        selectLastRequest.Reset();
        if (!found)
            return false;
        // Sets restored in full are done; the others may be asked for again.
        selectResults.Reset();
        selectResults.Bind(1, wxLongLong(requestId));
        {
            wxSQLite3ResultSet rows = selectResults.ExecuteQuery();
            while (rows.NextRow()) {
                // A set without a result reads as 0 and so counts as not restored. Of three sets
                // with results 2, 0 and null, the last two are returned.
                if (rows.GetInt(1) != kSetRestoredInFull)
                    backupSetIds.insert(rows.GetInt64(0).GetValue());
            }
        }
        selectResults.Reset();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("GetLastRestoreInfo error (%d: %s)", error.GetErrorCode(), error.GetMessage());
        // The set is emptied so that no partial list is returned. The other outputs may already
        // hold the request's values, so only a true return makes them count.
        backupSetIds.clear();
        return false;
    }
}
