/*
 * Opens, checks, creates and replaces the change journal's database. PrepareFilterLog drives the
 * rest: it validates the open database, creates the tables when validation finds one missing, and
 * validates again. After confirmed damage it sets the file aside and goes through the same steps
 * once more on a new file. Where contents are lost, the cached file ids are dropped and a rescan
 * is scheduled before the new tables are created.
 */
#include "stores/changes/filter_log_schema.h"

#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "stores/changes/file_id_cache.h"
#include "stores/changes/filter_log_updater_exception.h"
#include "stores/changes/lost_changes.h"
#include "stores/database/database_damage.h"
#include "stores/database/database_transaction.h"

namespace {

constexpr int kChangesDataFileIndex = 3;

const char kCreateFilesTable[] = "CREATE TABLE files (\nid INTEGER PRIMARY KEY,\ndevice TEXT NOT NULL,\n"
                                 "filename TEXT NOT NULL\n)";
const char kCreateFilesIndex[] = "CREATE INDEX files_filename_idx ON files(device,filename)";
const char kCreateOpsTable[] = "CREATE TABLE ops (\nfilename_id INTEGER NOT NULL,\ntimestamp INTEGER NOT NULL,\n"
                               "type INTEGER NOT NULL,\nstart INTEGER NOT NULL,\nend INTEGER NOT NULL\n)";
// With filename_id first and timestamp second, one index range covers a file's operations up to a
// cut-off, which is what the writer's delete asks for.
const char kCreateOpsIndex[] = "CREATE INDEX ops_filename_timestamp_idx ON ops(filename_id, timestamp)";

bool IndexExists(wxSQLite3Database& database, const char* name)
{
    wxSQLite3Statement statement = database.PrepareStatement("SELECT 1 FROM sqlite_master WHERE name = ? LIMIT 1");
    statement.Bind(1, wxString(name));
    wxSQLite3ResultSet rows = statement.ExecuteQuery();
    return rows.NextRow();
}

// Whether the main database holds any table, index, view or trigger.
bool HasSchema(wxSQLite3Database& database)
{
    wxSQLite3ResultSet rows = database.ExecuteQuery("SELECT 1 FROM sqlite_master LIMIT 1");
    return rows.NextRow();
}

} // namespace

void OpenChangesDatabase(wxSQLite3Database& database, int busyTimeoutMs)
{
    OpenDatabaseFile(database, GetDataFilePath(kChangesDataFileIndex), busyTimeoutMs);
}

bool ValidateFilterLogSchema(wxSQLite3Database& database)
{
    DatabaseTransaction transaction(database);
    // The index work waits until both tables are known to exist, since creating an index on a
    // missing ops table would throw.
    if (!FindMissingTable(database, {L"files", L"ops"}).empty())
        return false;
    if (IndexExists(database, "ops_filename_idx"))
        database.ExecuteUpdate("DROP INDEX ops_filename_idx");
    // Also when a file holds both indexes, which would make a plain create fail.
    if (!IndexExists(database, "ops_filename_timestamp_idx"))
        database.ExecuteUpdate(kCreateOpsIndex);
    transaction.Commit();
    return true;
}

void CreateFilterLogSchema(wxSQLite3Database& database)
{
    DatabaseTransaction transaction(database);
    // Dropping a table drops its indexes too, so the plain CREATE INDEX statements below find
    // their names free.
    database.ExecuteUpdate("DROP TABLE IF EXISTS files");
    database.ExecuteUpdate(kCreateFilesTable);
    database.ExecuteUpdate(kCreateFilesIndex);
    database.ExecuteUpdate("DROP TABLE IF EXISTS ops");
    database.ExecuteUpdate(kCreateOpsTable);
    database.ExecuteUpdate(kCreateOpsIndex);
    transaction.Commit();
}

// Either returns with a valid journal open or throws with the database closed. The loop runs at
// most twice: damage counts only while recreated is false, so an error on the new file ends in a
// throw.
void PrepareFilterLog(wxSQLite3Database& database, int busyTimeoutMs)
{
    // A damaged file is set aside and created anew once; a second failure,
    // or any passing error, leaves the file for the next writer to try
    // again.
    for (bool recreated = false;; recreated = true) {
        try {
            if (recreated) {
                if (SetDatabaseFileAside(GetDataFilePath(kChangesDataFileIndex)).empty())
                    throw FilterLogUpdaterException(wxS("Failed to set the damaged filter log aside"));
                // Ids from the old file have no rows in the new one, and could later match the
                // rows of other files.
                ClearFileIdCache();
                ScheduleRescanForLostChanges(wxS("The damaged change journal was set aside"));
                OpenChangesDatabase(database, busyTimeoutMs);
            }
            // This comes before validation because validation may already change indexes. The
            // exception thrown here is not of the type caught below, so the database is closed
            // first.
            if (const int version = GetNewerSchemaVersion(database)) {
                database.Close();
                throw FilterLogUpdaterException(
                    wxString::Format("The filter log is of a newer version (%d); it is left as it is", version));
            }
            if (ValidateFilterLogSchema(database))
                return;
            // A new, empty file held no changes; one without its tables lost them.
            if (!recreated && HasSchema(database)) {
                // On the second round this was already done when the damaged file was set aside.
                ClearFileIdCache();
                ScheduleRescanForLostChanges(wxS("The change journal lost its tables"));
            }
            CreateFilterLogSchema(database);
            if (ValidateFilterLogSchema(database))
                return;
            database.Close();
            throw FilterLogUpdaterException(wxS("Failed to prepare filter log"));
        } catch (const wxSQLite3Exception& error) {
            // A read error is reported as damage too; only a confirmed one counts.
            const bool damaged = !recreated && IsDatabaseUnusable(error.GetErrorCode()) && database.IsOpen() &&
                                 ConfirmDatabaseDamage(database, busyTimeoutMs) == DatabaseDamage::Confirmed;
            // The damage check above needs the file open, so closing comes after it. It is needed
            // on both paths: before the throw, and before the next round moves the file aside.
            if (database.IsOpen())
                database.Close();
            if (!damaged)
                throw FilterLogUpdaterException(wxString::Format("Failed to prepare filter log (%d: %s)",
                                                                 error.GetErrorCode(), error.GetMessage()));
            LogError("The change journal is damaged (%d: %s); creating it anew", error.GetErrorCode(),
                     error.GetMessage());
        }
    }
}
