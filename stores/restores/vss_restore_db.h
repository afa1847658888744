// VSS (system-state) restore requests: the tables vss_restores and
// vss_results of state.dat. The configuration utility writes a request
// (the staging folder holding the restored writer data, and one result row
// per backup set to restore) and reads its outcome back; the service's VSS
// restore thread begins and finishes it; the service's staging clean-up
// drops the requests whose staging folder is gone.
//
// Every operation logs its database errors and answers false (or -1, or
// nothing for FinishVssRestore); an object that could not open the file
// logs that, and its operations then fail. Every write runs in one
// transaction, rolled back on any failure.
//
// Thread-safety: an object is used by one thread at a time.
#pragma once

#include "stores/database/database_file.h"

#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <cstdint>
#include <set>
#include <vector>

// One backup set (writer component) of a VSS restore: one vss_results row.
struct VssSetResult {
    std::int64_t backupSetId = 0;
    std::int32_t componentResult = 0;
    std::int32_t writerStatus = 0;
    std::int32_t restoreFlags = 0;
};

class VssRestoreDb {
public:
    explicit VssRestoreDb(int busyTimeoutMs = kDatabaseBusyTimeout);
    VssRestoreDb(const VssRestoreDb&) = delete;
    VssRestoreDb& operator=(const VssRestoreDb&) = delete;

    // The service's three operations.

    // Reads the request and marks it started; false for an unknown id.
    bool BeginVssRestore(std::int64_t requestId, wxString& stagingFolder, std::set<std::int64_t>& backupSetIds,
                         bool& authoritative);
    // Stores each set's results and ends the request with `result`; on a
    // failure the request stays unfinished.
    void FinishVssRestore(const std::vector<VssSetResult>& results, std::int64_t requestId, std::int32_t result);
    // Deletes the requests, with their set rows, whose staging folder does
    // not exist (or is empty).
    [[nodiscard]] bool RemoveDeletedRestoreInfo();

    // The configuration utility's operations.

    // Stores a request with one empty result row per set; its id, or -1.
    std::int64_t RequestVssRestore(const wxString& stagingFolder, const std::set<std::int64_t>& backupSetIds,
                                   bool authoritative);
    // The request's times and result and its set rows (NULL read as 0);
    // false for an unknown id.
    bool GetSetRestoreStatus(std::int64_t requestId, std::int64_t& startTime, std::int64_t& endTime,
                             std::int32_t& result, std::vector<VssSetResult>& results);
    // The newest request, its result (-1 while it has not finished) and the
    // ids of its sets not restored in full; false when there is none.
    bool GetLastRestoreInfo(std::int64_t& requestId, wxString& stagingFolder, bool& authoritative,
                            std::int32_t& result, std::set<std::int64_t>& backupSetIds);

private:
    // Adds the request's set ids to `backupSetIds`. Throws wxSQLite3Exception.
    void ReadBackupSetIds(std::int64_t requestId, std::set<std::int64_t>& backupSetIds);

    wxSQLite3Database database;
    wxSQLite3Statement insertRequest;
    wxSQLite3Statement insertResult;
    wxSQLite3Statement selectRequest;
    wxSQLite3Statement selectBackupSetIds;
    wxSQLite3Statement updateStartTime;
    wxSQLite3Statement updateEndTime;
    wxSQLite3Statement updateResult;
    wxSQLite3Statement selectRequestStatus;
    wxSQLite3Statement selectResults;
    wxSQLite3Statement selectLastRequest;
    wxSQLite3Statement selectAllRequests;
    wxSQLite3Statement deleteRequest;
    wxSQLite3Statement deleteResults;
};
