/*
 * Keeps one digest row per file path in an SQLite table, where a null restorehash marks a row that
 * still awaits its restore check. The constructor opens the file, creates the table when it is
 * missing and prepares the statements that the other methods reset, bind and run. Rows enter
 * unverified through AddHashes, are listed by GetUnverifiedFileList and drop out of that list once
 * SetRestoreVerifyResult fills restorehash.
 */
#include "stores/hashes/backup_time_hashes_db.h"

#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "stores/database/database_transaction.h"

#include <sqlite3.h>

namespace {

constexpr int kDataFolderIndex = 7;

} // namespace

BackupTimeHashesDb::BackupTimeHashesDb(int busyTimeoutMs)
{
    try {
        const wxString folder = GetDataFilePath(kDataFolderIndex);
        // The throw lands in the handler below, so an unknown folder ends in the same closed state
        // as a failed open.
        if (folder.empty())
            throw wxSQLite3Exception(SQLITE_CANTOPEN, wxS("the Data folder is not known"));
        OpenDatabaseFile(database, folder + wxS("\\backuptimehashes.dat"), busyTimeoutMs);
        if (!DatabaseTableExists(database, wxS("hashes"))) {
            // The check above looks only for the table, so a table committed without its indexes
            // would never get them on a later start; one transaction keeps the three together.
            DatabaseTransaction transaction(database);
            database.ExecuteUpdate("CREATE TABLE hashes (filename TEXT NOT NULL, backuptime INTEGER NOT NULL, "
                                   "backuphash TEXT NOT NULL, restorehash TEXT DEFAULT NULL)");
            database.ExecuteUpdate("CREATE INDEX hashes_filename_idx ON hashes(filename)");
            database.ExecuteUpdate("CREATE INDEX hashes_backuptime_idx ON hashes(backuptime)");
            transaction.Commit();
        }
        updateHash = database.PrepareStatement(
            "UPDATE hashes SET backuptime = ?, backuphash = ?, restorehash = NULL WHERE filename = ?");
        insertHash = database.PrepareStatement("INSERT INTO hashes (filename, backuptime, backuphash) VALUES (?,?,?)");
        selectUnverified =
            database.PrepareStatement("SELECT filename, backuptime, backuphash FROM hashes WHERE restorehash IS NULL");
        updateRestoreHash =
            database.PrepareStatement("UPDATE hashes SET restorehash = ? WHERE filename = ? AND backuptime = ?");
    } catch (const wxSQLite3Exception& error) {
        LogError("Backuptime hash DB error: %d, %s", error.GetErrorCode(), error.GetMessage());
        // The statements go first because SQLite does not fully close a connection that still has
        // prepared statements.
        updateHash = wxSQLite3Statement();
        insertHash = wxSQLite3Statement();
        selectUnverified = wxSQLite3Statement();
        updateRestoreHash = wxSQLite3Statement();
        if (database.IsOpen())
            database.Close();
    }
}

bool BackupTimeHashesDb::AddHashes(const std::vector<BackupTimeHash>& hashes)
{
    if (!database.IsOpen())
        return false;
    try {
        DatabaseTransaction transaction(database);
        for (const BackupTimeHash& entry : hashes) {
            updateHash.Reset();
            updateHash.Bind(1, wxLongLong(entry.backupTime));
            updateHash.Bind(2, entry.hash);
            updateHash.Bind(3, entry.filename);
            // The count of changed rows tells whether the path has a row; nothing in the schema
            // forbids duplicates, so this order keeps it at one. A new path listed with times 100
            // and 200 is inserted at 100, then updated to 200.
            if (updateHash.ExecuteUpdate() != 0)
                continue;
            insertHash.Reset();
            insertHash.Bind(1, entry.filename);
            insertHash.Bind(2, wxLongLong(entry.backupTime));
            insertHash.Bind(3, entry.hash);
            insertHash.ExecuteUpdate();
        }
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to add backuptime hash: %d, %s", error.GetErrorCode(), error.GetMessage());
        return false;
    }
}

bool BackupTimeHashesDb::GetUnverifiedFileList(std::vector<BackupTimeHash>& hashes)
{
    hashes.clear();
    if (!database.IsOpen())
        return false;
    try {
        selectUnverified.Reset();
        wxSQLite3ResultSet rows = selectUnverified.ExecuteQuery();
        while (rows.NextRow())
            hashes.push_back(BackupTimeHash{rows.GetString(0), rows.GetInt64(1).GetValue(), rows.GetString(2)});
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to retrieve unverified file list: %d, %s", error.GetErrorCode(), error.GetMessage());
        // An error partway leaves the rows read so far in the list, so it is complete only when
        // the result is true.
        return false;
    }
}

bool BackupTimeHashesDb::SetRestoreVerifyResult(const std::vector<BackupTimeHash>& hashes)
{
    if (!database.IsOpen())
        return false;
    try {
        DatabaseTransaction transaction(database);
        for (const BackupTimeHash& entry : hashes) {
            updateRestoreHash.Reset();
            updateRestoreHash.Bind(1, entry.hash);
            updateRestoreHash.Bind(2, entry.filename);
            // Matching the time protects newer backups: a result for time 100 changes no row once
            // the file is stored at 200, which stays unverified, and the call still succeeds.
            updateRestoreHash.Bind(3, wxLongLong(entry.backupTime));
            updateRestoreHash.ExecuteUpdate();
        }
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to set restore verify result: %d, %s", error.GetErrorCode(), error.GetMessage());
        return false;
    }
}
