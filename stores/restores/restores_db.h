// Restore requests: the tables restores and restore_files of state.dat.
// A request is open from its insertion (result -1 by the schema's default)
// until MarkRestoreComplete sets its end time and result. StartRestore
// sets the start time each time it takes a request, so an interrupted
// request is taken again with only its files not yet done left to fetch.
//
// An object that could not open the file or prepare its statements logs
// that once and stays closed: every operation then fails (false or -1)
// without touching the file. Every write runs in one transaction, rolled
// back on any failure.
//
// Thread-safety: an object is used by one thread at a time.
#pragma once

#include "platform/base/win_types.h"
#include "stores/database/database_file.h"
#include "stores/restores/restore_file.h"

#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <cstdint>
#include <vector>

class RestoresDb {
public:
    explicit RestoresDb(int busyTimeoutMs = kDatabaseBusyTimeout);
    RestoresDb(const RestoresDb&) = delete;
    RestoresDb& operator=(const RestoresDb&) = delete;

    bool IsOpen() const { return database.IsOpen(); }

    // Stores a new request with its files, in list order; the new
    // restore_id, or -1. An empty machine id stands for this machine's id,
    // an empty alias for the computer name. requester is the account the
    // files are to be written as: the pipe client that announces the
    // request, or the user running the command-line restore; never a value
    // read from a file that other users can write.
    std::int64_t RequestRestore(const std::vector<RestoreFile>& files, const wxString& machineId,
                                const wxString& machineAlias, const wxString& encryptionKey, DWORD requester,
                                bool internal = false);
    // The ids of the open requests (those without an end time), smallest
    // first; false when they could not be read.
    bool GetOpenRestores(std::vector<std::int64_t>& restoreIds);
    // Takes the open request restoreId: marks it started and loads its
    // files; false when it is not open or could not be read. requester is
    // -1 for a request stored before requesters were recorded.
    bool StartRestore(std::int64_t restoreId, std::vector<RestoreFile>& files, wxString& machineId,
                      wxString& encryptionKey, bool& internal, std::int64_t& requester);
    // Stores each file's outcome by row id: its restore time when done (else
    // none) and its final target path. Every file's row must exist.
    [[nodiscard]] bool MarkRestoreFileComplete(const std::vector<RestoreFile>& files);
    // Closes the request with its result.
    [[nodiscard]] bool MarkRestoreComplete(std::int64_t restoreId, std::int32_t result);

    // For the desktop programs that wait for a request: true once it has
    // ended. `result` becomes -3, then the request's result when its row
    // exists.
    bool GetRestoreStatus(std::int64_t restoreId, std::int32_t& result);
    // The oldest open request of the machine (empty: this machine) holding
    // the same version (manifest path and timestamp) of the file; -1 when
    // none.
    std::int64_t FindOpenRestore(const RestoreFile& file, const wxString& machineId);

private:
    wxSQLite3Database database;
    wxSQLite3Statement insertRestore;
    wxSQLite3Statement insertRestoreFile;
    wxSQLite3Statement selectOpenRestoreIds;
    wxSQLite3Statement selectRestoreMachine;
    wxSQLite3Statement selectRestoreFiles;
    wxSQLite3Statement updateStartTime;
    wxSQLite3Statement updateRestoreFile;
    wxSQLite3Statement updateEndTime;
    wxSQLite3Statement selectRestoreStatus;
    wxSQLite3Statement selectOpenRestores;
};
