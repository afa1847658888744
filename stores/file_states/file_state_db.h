// FileStateDb: the service's access to the file states, the table
// file_states of state.dat (schema in stores/state): for every file seen,
// whether it must be examined and sent in the next run (0), is backed up
// at the backup time patchtime (1), or has a live version in the manifest
// while no backup set selects it any more, so that its deletion is to be
// recorded (2); with the rdiff block signature of the version last sent.
//
// Users: the backup run (reconciliation with the manifest, state checks,
// rebase marks, vacuum), the sender (deletions, states and patch times
// after sending, signatures), the file preparation (signatures), the
// filter handler and the login thread. Only the service uses the table.
//
// Every operation opens the connection first when it is not open (the
// failure value when that fails; the next operation tries again), holds
// the process-wide file-state lock (file_states_lock.h) for the rest, and
// answers a database error with a log line and its failure value. Writes
// of several rows run in one transaction, rolled back on failure.
//
// Thread-safety: an object belongs to one thread; threads hold objects of
// their own, and the lock keeps their operations apart.
#pragma once

#include "runtime/text/byte_buffer.h"
#include "runtime/text/name_key_set.h"
#include "stores/database/database_file.h"
#include "stores/database/raw_statement.h"
#include "stores/manifest/sqlite_manifest.h"

#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <initializer_list>
#include <vector>

using FileNameSet = std::unordered_set<wxString>;
// File name, as an entry of the run's file set it was read for, to its
// state: no name is held twice.
using FileStateMap = std::unordered_map<const std::string_view*, int>;

enum FileState {
    kFileStateToSend = 0,
    kFileStateBackedUp = 1,
    kFileStateDeselected = 2,
    // GetFileState's answer for a file without a row, or when the table
    // cannot be read.
    kFileStateNotStored = 15,
};

// The patch time that marks a file for a rebase: never a manifest backup
// time, so the next reconciliation sends the file again, without a log line.
constexpr std::int64_t kRebasePlaceholderPatchTime = 0xEEEEEEEE;

struct FilePatchTime {
    wxString filename;
    std::int64_t patchtime = 0;
};

class FileStateDb {
public:
    explicit FileStateDb(int busyTimeoutMs = kDatabaseBusyTimeout);
    ~FileStateDb();
    FileStateDb(const FileStateDb&) = delete;
    FileStateDb& operator=(const FileStateDb&) = delete;

    // True when the connection is open, opening it when it is not.
    bool Open();
    void Close();

    // Reconciles the table with the manifest and the files the backup sets
    // select in this run, in one transaction:
    // - rows of files neither selected nor in the manifest go;
    // - selected files the manifest lacks get state 0 (a fresh row without
    //   signature or patch time), unless they are at 0 already;
    // - live manifest files not selected get state 2;
    // - files whose patch time is not the backup time of their newest
    //   manifest version get state 0 and go into `rebase`.
    // False on a database error or when the calling thread is asked to
    // stop (rolled back); the caller tells the two apart by its thread.
    bool SynchronizeWithManifest(SqliteManifest& manifest, const NameKeySet& selected, NameKeySet& rebase);

    [[nodiscard]] bool RemoveFileState(const std::vector<wxString>& names);
    // State 0 for the file.
    [[nodiscard]] bool ClearFileState(const wxString& filename);
    // The state for each name; withPlaceholder also sets the rebase
    // placeholder as patch time.
    [[nodiscard]] bool SetFileStates(const std::vector<wxString>& names, int state, bool withPlaceholder);
    // The names of each group, as their keys (name_key.h), in the group's
    // state, all in one transaction: either every state is written or none.
    struct StateGroup {
        const std::vector<const std::string_view*>& keys;
        int state;
    };
    [[nodiscard]] bool SetFileStateGroups(std::initializer_list<StateGroup> groups);
    // State 1 with each file's backup time.
    [[nodiscard]] bool SetStatesAndPatchTimes(const std::vector<FilePatchTime>& entries);
    // The state; NULL reads as 0; kFileStateNotStored without a row or on failure.
    int GetFileState(const wxString& filename);
    // GetFileState of each name, in the order of names, in one read under
    // one take of the lock, with the write count they were read at. Empty
    // on failure (logged).
    std::vector<int> GetFileStates(std::span<const wxString> names, std::uint64_t& writeCount);
    // Moves on each write of the table by any FileStateDb of the process,
    // once that write has ended: a state read at a count still holds while
    // the count stays.
    static std::uint64_t GetWriteCount();
    FileNameSet GetFilesWithState(int state);
    // GetFilesWithState for states 0 and 1 in one read, each name of
    // `among` with its state; other names are left out. The keys live as
    // long as among's entries.
    FileStateMap GetFilesToSendOrBackedUp(const NameKeySet& among);
    std::vector<wxString> GetFilesWithStateOne();
    // The number of files in state 2; 0 on failure.
    int CountFilesWithState();
    // State 0 for every file; then the state value "recoverfilestates" is cleared.
    [[nodiscard]] bool ResetAllStates();
    // VACUUM when more than a quarter of the pages or 5 MiB are free.
    void Vacuum();

    // True only when exactly one row took the signature; no row is made.
    [[nodiscard]] bool SetRdiffSignature(const wxString& filename, const ByteBuffer& signature);
    // True with a non-empty signature in `signature` (emptied first).
    bool GetRdiffSignature(const wxString& filename, ByteBuffer& signature);

private:
    // REQUIRES: the lock is held, inside the caller's transaction.
    void PutState(int state, const wxString& filename);
    void PutStateAndPatchTime(int state, const wxString& filename, std::int64_t patchtime);
    void InsertState(int state, const wxString& filename, const wxLongLong* patchtime);
    void ReconcileInTransaction(SqliteManifest& manifest, const NameKeySet& selected, NameKeySet& rebase);
    // Opens, takes the lock and runs body; a database error is logged with
    // message and gives failure.
    template <typename Result, typename Body>
    Result RunLocked(const char* message, Result failure, Body body);
    // RunLocked with body inside one transaction, rolled back on failure.
    template <typename Body>
    bool WriteInTransaction(const char* message, Body body);

    const int busyTimeoutMs;
    HandleDatabase database;
    wxSQLite3Statement insertState;          // S0
    wxSQLite3Statement updateState;          // S1
    wxSQLite3Statement updateStateAndTime;   // S2
    wxSQLite3Statement selectState;
};
