/*
 * Opens the state file, brings its tables up to date, and clears or replaces a file that cannot be
 * used. PrepareStateDb drives ValidateOrClearStateDb, which upgrades, recreates the core tables if
 * the layout is new or invalid, and then upgrades once more, because the CREATE texts leave out
 * some columns and the VSS tables. Connections are local to the function that opens them or passed
 * down by it, so the steps share only the file and the layout or status returned. SQLite
 * exceptions become such values, except in OpenStateDb and RecreateStateDb, which let them
 * through.
 */
#include "stores/state/state_database.h"

#include "platform/files/files.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "stores/database/database_damage.h"
#include "stores/database/database_transaction.h"
#include "stores/database/sqlite_extensions.h"
#include "stores/state/state_schema.h"

namespace {

// Opening, copying aside and deleting all take their path from this index, so they act on the same
// file.
constexpr int kStateDataFileIndex = 0;

void CreateHistoryFilesTable(wxSQLite3Database& database)
{
    database.ExecuteUpdate("DROP TABLE IF EXISTS history_files");
    database.ExecuteUpdate(kCreateHistoryFilesTable);
}

// Files of the oldest layout used the row id of history_files as the file id.
void MigrateHistoryFiles(wxSQLite3Database& database)
{
    // The pairs wait in a temporary table because the real one is dropped in between. Keeping the
    // old row ids as file_id keeps history_details joined: a name at rowid 7 gets file_id 7, which
    // its details already hold.
    database.ExecuteUpdate("CREATE TEMP TABLE history_files_temp(\n   file_id INTEGER NOT NULL,\n"
                           "   filename TEXT NOT NULL PRIMARY KEY\n)");
    database.ExecuteUpdate("INSERT INTO history_files_temp SELECT rowid, filename FROM history_files");
    CreateHistoryFilesTable(database);
    database.ExecuteUpdate(
        "INSERT INTO history_files (file_id, filename) SELECT file_id, filename FROM history_files_temp");
    database.ExecuteUpdate("DROP TABLE history_files_temp");
}

// REQUIRES: a transaction is open on `database`.
StateDbLayout UpgradeInTransaction(wxSQLite3Database& database)
{
    // Tested first, since a file without this table is reported as new whatever else it holds.
    if (!DatabaseTableExists(database, wxS("file_states")))
        return kStateDbNew;
    // The VSS tables are not in this list: their absence marks an older layout, and they are added
    // below.
    if (!FindMissingTable(database, {L"history", L"history_details", L"history_files", L"restores", L"restore_files"})
             .empty())
        return kStateDbInvalid;

    // Each column is tested on its own because SQLite rejects adding one that exists; a file of an
    // in-between layout gets just what it lacks.
    if (!ColumnExists(database, wxS("file_states"), wxS("rdiff")))
        database.ExecuteUpdate(kAddFileStatesRdiffColumn);
    if (!ColumnExists(database, wxS("file_states"), wxS("patchtime")))
        database.ExecuteUpdate(kAddFileStatesPatchTimeColumn);
    if (!ColumnExists(database, wxS("history_files"), wxS("file_id")))
        MigrateHistoryFiles(database);
    if (!ColumnExists(database, wxS("restores"), wxS("internal")))
        database.ExecuteUpdate(kAddRestoresInternalColumn);
    if (!ColumnExists(database, wxS("restores"), wxS("requester")))
        database.ExecuteUpdate(kAddRestoresRequesterColumn);
    if (!ColumnExists(database, wxS("restores"), wxS("kept")))
        database.ExecuteUpdate(kAddRestoresKeptColumn);
    // Each on its own, so that a file holding one of the two still upgrades.
    if (!DatabaseTableExists(database, wxS("vss_restores")))
        database.ExecuteUpdate(kCreateVssRestoresTable);
    if (!DatabaseTableExists(database, wxS("vss_results")))
        database.ExecuteUpdate(kCreateVssResultsTable);
    return kStateDbCurrent;
}

// Looks again on a fresh connection, as the one that failed in RecreateStateDb is gone. An error
// on the way counts as not damaged, so that the caller reports Failed and the file is not deleted.
bool IsStateDbDamaged(int busyTimeoutMs)
{
    try {
        wxSQLite3Database database;
        OpenStateDb(database, busyTimeoutMs);
        return ConfirmDatabaseDamage(database, busyTimeoutMs) == DatabaseDamage::Confirmed;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to open the state database (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return false;
    }
}

} // namespace

void OpenStateDb(wxSQLite3Database& database, int busyTimeoutMs)
{
    OpenDatabaseFile(database, GetDataFilePath(kStateDataFileIndex), busyTimeoutMs);
}

StateDbLayout UpgradeStateDb(int busyTimeoutMs)
{
    try {
        wxSQLite3Database database;
        OpenStateDb(database, busyTimeoutMs);
        // The inner try keeps the connection open for the damage check in its handler, while the
        // transaction object is already destroyed there. Passing errors are thrown on to the outer
        // handler.
        try {
            // Checks and changes in one transaction, so that no other writer
            // changes the layout between them.
            DatabaseTransaction transaction(database);
            // Checked before any change; returning here skips the commit.
            if (const int version = GetNewerSchemaVersion(database)) {
                LogError("The state database is of a newer version (%d); it is left as it is", version);
                return kStateDbFailed;
            }
            const StateDbLayout layout = UpgradeInTransaction(database);
            transaction.Commit();
            return layout;
        } catch (const wxSQLite3Exception& error) {
            if (!IsDatabaseUnusable(error.GetErrorCode()))
                throw;
            LogError("Invalid state database: %d, %s", error.GetErrorCode(), error.GetMessage());
            return ConfirmDatabaseDamage(database, busyTimeoutMs) == DatabaseDamage::Confirmed ? kStateDbInvalid
                                                                                               : kStateDbFailed;
        }
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to read the state database (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return kStateDbFailed;
    }
}

void RecreateStateDb(int busyTimeoutMs)
{
    wxSQLite3Database database;
    OpenStateDb(database, busyTimeoutMs);
    DatabaseTransaction transaction(database);
    // Dropping a table drops its indexes too, so their names are free again below. All of it
    // commits together, so a failure midway does not leave half the tables.
    database.ExecuteUpdate("DROP TABLE IF EXISTS file_states");
    database.ExecuteUpdate(kCreateFileStatesTable);
    database.ExecuteUpdate(kCreateFileStatesIndex);
    database.ExecuteUpdate("DROP TABLE IF EXISTS history");
    database.ExecuteUpdate(kCreateHistoryTable);
    database.ExecuteUpdate("DROP TABLE IF EXISTS history_details");
    database.ExecuteUpdate(kCreateHistoryDetailsTable);
    database.ExecuteUpdate(kCreateHistoryDetailsFileIndex);
    database.ExecuteUpdate(kCreateHistoryDetailsBackupIndex);
    database.ExecuteUpdate("DROP TABLE IF EXISTS restores");
    database.ExecuteUpdate(kCreateRestoresTable);
    database.ExecuteUpdate("DROP TABLE IF EXISTS restore_files");
    database.ExecuteUpdate(kCreateRestoreFilesTable);
    CreateHistoryFilesTable(database);
    transaction.Commit();
}

StateDbStatus ValidateOrClearStateDb(int busyTimeoutMs)
{
    const StateDbLayout layout = UpgradeStateDb(busyTimeoutMs);
    if (layout == kStateDbCurrent)
        return StateDbStatus::Ready;
    if (layout == kStateDbFailed)
        return StateDbStatus::Failed;
    // What an unusable file held is kept beside it before anything goes.
    const wxString path = GetDataFilePath(kStateDataFileIndex);
    bool kept = false;
    // PrepareStateDb deletes the file on Unusable, so that status is given only once a copy
    // exists. The flag is captured by reference: a copy made below counts and no second one is
    // made.
    const auto unusableOnceKept = [&] {
        return kept || CopyDatabaseFileAside(path) ? StateDbStatus::Unusable : StateDbStatus::Failed;
    };
    if (layout == kStateDbInvalid) {
        LogError("Invalid state database, clearing");
        if (!CopyDatabaseFileAside(path))
            return StateDbStatus::Failed;
        kept = true;
    }

    try {
        RecreateStateDb(busyTimeoutMs);
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to clear state database: %s", error.GetMessage());
        // Both tests must hold before the file is given up: an error code of the unusable kind,
        // and damage confirmed anew. A lock or a full disk ends as Failed.
        if (!IsDatabaseUnusable(error.GetErrorCode()) || !IsStateDbDamaged(busyTimeoutMs))
            return StateDbStatus::Failed;
        return unusableOnceKept();
    }

    // For a new file this pass adds internal, requester and kept to restores and creates both VSS
    // tables, then returns kStateDbCurrent. New or Invalid at this point means that clearing did
    // not help.
    switch (UpgradeStateDb(busyTimeoutMs)) {
    case kStateDbCurrent:
        return StateDbStatus::Ready;
    case kStateDbFailed:
        return StateDbStatus::Failed;
    default:
        LogError("Failed to clear state database");
        return unusableOnceKept();
    }
}

bool PrepareStateDb(int busyTimeoutMs)
{
    const StateDbStatus status = ValidateOrClearStateDb(busyTimeoutMs);
    // Only Unusable goes on to the deletion.
    if (status != StateDbStatus::Unusable)
        return status == StateDbStatus::Ready;

    const wxString path = GetDataFilePath(kStateDataFileIndex);
    if (!DeleteFileW(path.wc_str())) {
        LogSysError("Failed to delete corrupt state db");
        return false;
    }
    // A journal left beside it would be played back into the new file.
    DeleteFileW((path + L"-journal").wc_str());
    LogError("Deleted corrupt state db");
    // One more attempt, without a loop: Unusable a second time returns false.
    return ValidateOrClearStateDb(busyTimeoutMs) == StateDbStatus::Ready;
}
