/*
 * Opens a configuration database, keeps four prepared statements on it and deletes file-system
 * selection rows. The constructor and a caller that closed the connection for a while both go
 * through ReopenConnection, which opens the file, settles whether it is read only, completes the
 * params table and only then prepares the statements. Closing takes the opposite order, statements
 * first and connection second.
 */
#include "stores/config/config_db.h"

#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "stores/config/configuration_store.h"
#include "stores/database/database_transaction.h"

namespace {

constexpr int kConfFileIndex = 0;

} // namespace

ConfigDb::ConfigDb(const wxString& file, int busyTimeoutMs)
    : path(file.empty() ? GetConfigFilePath(kConfFileIndex) : file), busyTimeoutMs(busyTimeoutMs)
{
    // An in-memory database would hold no configuration anybody wrote.
    if (path == wxS(":memory:")) {
        path.clear();
        return;
    }
    try {
        ReopenConnection();
    } catch (const wxSQLite3Exception& error) {
        LogError("Unable to open config store %s: %s", path, error.GetMessage());
        CloseConnection();
        path.clear();
    }
}

ConfigDb::~ConfigDb()
{
    CloseConnection();
}

void ConfigDb::FinalizeStatements()
{
    for (wxSQLite3Statement* statement :
         {&deleteFilesystemFolder, &selectParam, &selectParamNames, &selectForcedParamNames})
        statement->Finalize();
}

void ConfigDb::CloseConnection()
{
    FinalizeStatements();
    if (database.IsOpen())
        database.Close();
}

void ConfigDb::ReopenConnection()
{
    ConfigurationStore::OpenConfigFile(database, path, busyTimeoutMs);
    const wxString newer = ConfigurationStore::DescribeNewerLayout(database);
    // readOnly still holds the result of the previous opening here, so reopening the same newer
    // file does not log the message again.
    if (!newer.empty() && !readOnly)
        LogError("The configuration %s is of a newer layout (%s); it is read only", path, newer);
    readOnly = !newer.empty();
    // This comes before PrepareStatements because SQLite cannot compile a statement that names a
    // missing table or column.
    if (!readOnly)
        EnsureParamsTable();
    PrepareStatements();
}

void ConfigDb::PrepareStatements()
{
    FinalizeStatements();
    deleteFilesystemFolder = database.PrepareStatement("DELETE FROM filesystem WHERE folder=?");
    selectParam = database.PrepareStatement("SELECT value, forced FROM params WHERE name=?");
    selectParamNames = database.PrepareStatement("SELECT name FROM params ORDER BY name");
    selectForcedParamNames = database.PrepareStatement("SELECT name FROM params WHERE forced=1 ORDER BY name");
}

bool ConfigDb::RemoveFilesystemFolders(const wxArrayString& folders)
{
    if (readOnly) {
        LogError("The configuration %s is of a newer layout; it is not written", path);
        return false;
    }
    try {
        // The transaction covers the whole list: an exception at the third folder also undoes the
        // first two deletions.
        DatabaseTransaction transaction(database);
        for (const wxString& folder : folders) {
            // SQLite refuses to bind a value to a statement that has run and was not reset.
            deleteFilesystemFolder.Reset();
            deleteFilesystemFolder.Bind(1, folder);
            deleteFilesystemFolder.ExecuteUpdate();
        }
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error update config db: %s", error.GetMessage());
        return false;
    }
}
