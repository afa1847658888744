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
#include "stores/restores/restore_digest.h"
#include "stores/restores/restore_file.h"
#include "stores/restores/taken_restore.h"

#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <cstdint>
#include <vector>

// How an ended request went, file by file.
struct RestoreOutcome {
    std::int64_t restoreId = -1;
    std::int32_t result = 0;
    std::int64_t restored = 0;    // files written, kept ones included
    std::int64_t kept = 0;        // existing files left as they were, the version written beside each
    std::int64_t notRestored = 0; // files the request still lacks
};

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
    // Takes the open request restoreId: marks it started and reads its
    // header, digest and row ranges; false when it is not open or could
    // not be read.
    bool StartRestore(std::int64_t restoreId, TakenRestore& taken);
    // The files of range `range` of the taken request, in row order, with
    // their done flags as they stand; false, logged, when they could not
    // be read or no longer give the range's digest.
    bool ReadRestoreRange(std::int64_t restoreId, const TakenRestore& taken, std::size_t range,
                          std::vector<RestoreFile>& files);
    // The digest and requester of the open request restoreId, read in one
    // transaction without taking it; false when it is not open or could
    // not be read.
    bool ReadRestoreDigest(std::int64_t restoreId, std::int64_t& requester, RestoreDigestValue& digest);
    // Stores each file's outcome by row id: its restore time when done, else
    // none. The target stays as requested, since the request's digest
    // covers it; the name a file was given is the log's. Every file's row
    // must exist.
    [[nodiscard]] bool MarkRestoreFileComplete(const std::vector<RestoreFile>& files);
    // Closes the request with its result and the number of existing files
    // it kept.
    [[nodiscard]] bool MarkRestoreComplete(std::int64_t restoreId, std::int32_t result, std::int64_t kept = 0);

    // The manifest paths of the request's files not restored, in request
    // order; false when they could not be read.
    bool GetUndoneFiles(std::int64_t restoreId, std::vector<wxString>& paths);

    // For the desktop programs that wait for a request: true once it has
    // ended. `result` becomes -3, then the request's result when its row
    // exists.
    bool GetRestoreStatus(std::int64_t restoreId, std::int32_t& result);
    // The oldest open internal request of the machine (empty: this
    // machine) that requester stored for exactly this one file: the same
    // version, size, target and overwrite flag, and no other row. -1 when
    // none. A request anyone else could have shaped is never reused.
    std::int64_t FindOpenRestore(const RestoreFile& file, const wxString& machineId, DWORD requester);

    // The outcome of the ended request restoreId; false while it is open
    // or when it could not be read.
    bool GetRestoreOutcome(std::int64_t restoreId, RestoreOutcome& outcome);
    // The outcome of the request that ended last, internal ones (staging,
    // a file opened from the namespace folder) left out; false when none
    // has ended or it could not be read.
    bool GetLatestRestoreOutcome(RestoreOutcome& outcome);

private:
    // Reads the open request's header and all its rows, within the
    // caller's transaction; false when the request is not open. Throws
    // wxSQLite3Exception.
    bool ReadRestore(std::int64_t restoreId, TakenRestore& taken);
    // Calls onFile with each row of the request after afterRowId up to
    // lastRowId, in row order. Throws wxSQLite3Exception.
    template <typename OnFile>
    void ReadFiles(std::int64_t restoreId, std::int64_t afterRowId, std::int64_t lastRowId, OnFile onFile);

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
    wxSQLite3Statement selectUndoneFiles;
    wxSQLite3Statement selectOpenRestores;
    wxSQLite3Statement selectRestoreOutcome;
    wxSQLite3Statement selectLatestRestoreOutcome;
};
