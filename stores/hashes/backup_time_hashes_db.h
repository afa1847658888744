// Backup-time hashes: backuptimehashes.dat in the Data folder. While the
// option "savebackuptimehashes" is set, the sender records for every file it
// sent the digest of the content it sent, so that the configuration
// utility's restore verification can later restore each file and compare.
// A file has one row: a new backup of the same path replaces its time and
// digest and makes it unverified again.
//
// Users: the sender (AddHashes), the configuration utility's verification
// (GetUnverifiedFileList, SetRestoreVerifyResult). The file is opened, and
// the first time created, by the constructor; an object that could not open
// it stays closed and every operation fails without touching the file.
//
// Thread-safety: an object is used by one thread at a time; the service and
// the configuration utility share the file through SQLite's locks and the
// busy timeout.
#pragma once

#include "stores/database/database_file.h"

#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <cstdint>
#include <vector>

// One file's entry: its local path, the backup time of the version sent
// and the digest of that content (MD5, as text). In the verification's
// list the hash is the backup hash, to be replaced by the restored copy's.
struct BackupTimeHash {
    wxString filename;
    std::int64_t backupTime = 0;
    wxString hash;
};

class BackupTimeHashesDb {
public:
    explicit BackupTimeHashesDb(int busyTimeoutMs = kDatabaseBusyTimeout);
    BackupTimeHashesDb(const BackupTimeHashesDb&) = delete;
    BackupTimeHashesDb& operator=(const BackupTimeHashesDb&) = delete;

    bool IsOpen() const { return database.IsOpen(); }

    // Records the entries in order, in one transaction: a recorded path gets
    // the new time and digest and loses its restore hash. False when the
    // database is closed or the transaction failed (nothing then changed).
    [[nodiscard]] bool AddHashes(const std::vector<BackupTimeHash>& hashes);
    // The entries without a restore hash.
    bool GetUnverifiedFileList(std::vector<BackupTimeHash>& hashes);
    // Stores each entry's hash as the restore hash of its (filename, backup
    // time) row, in one transaction. An empty hash (the file was not
    // restored) counts as verified too, so that only a newer backup of the
    // file makes it unverified again.
    [[nodiscard]] bool SetRestoreVerifyResult(const std::vector<BackupTimeHash>& hashes);

private:
    wxSQLite3Database database;
    wxSQLite3Statement updateHash;
    wxSQLite3Statement insertHash;
    wxSQLite3Statement selectUnverified;
    wxSQLite3Statement updateRestoreHash;
};
