/*
 * Accepts a staging folder and then answers questions about the backup in it. SetStagingDirectory
 * checks the folder and must succeed before the configuration is read, since the database path is
 * built from the folder it stores. GetBackupSetFolders opens the database on demand through
 * OpenRestoredConfig, which keeps the connection and one prepared query for later calls. Taking
 * another folder or destroying the object closes both.
 */
#include "vss/restore/vss_restore_helper.h"

#include "platform/files/files.h"
#include "platform/temp/private_folder.h"
#include "runtime/log/log.h"
#include "stores/database/database_file.h"
#include "vss/restore/staged_files.h"
#include "vss/restore/staging_folders.h"

namespace {

// A folder or file of the staging folder, no link.
bool HasEntry(const wxString& path, bool folder)
{
    // One read of the attributes settles existence, link and kind. The comparison with folder is
    // exact: a file named "VSS" or a folder named "conf.dat" fails.
    const DWORD attributes = GetFileAttributesW(path.wc_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           bool(attributes & FILE_ATTRIBUTE_DIRECTORY) == folder;
}

} // namespace

VssRestoreHelper::~VssRestoreHelper()
{
    CloseRestoredConfig();
}

void VssRestoreHelper::CloseRestoredConfig()
{
    // The statement goes first, because SQLite does not fully close a connection that still has
    // unfinalized statements.
    if (selectFolders.IsOk())
        selectFolders.Finalize();
    if (restoredConfig.IsOpen())
        restoredConfig.Close();
}

bool VssRestoreHelper::SetStagingDirectory(const wxString& directory, DWORD requesterId)
{
    if (!HasEntry(directory, true)) {
        LogError("Staging directory does not exist: %s", directory);
        return false;
    }
    std::wstring failedAt;
    if (!IsServiceStagingDirectory(directory) && !IsSafeFolderPath(directory.ToStdWstring(), requesterId, failedAt)) {
        LogSysError("Staging directory is not safe to restore from: %s (at %s)", directory, failedAt);
        return false;
    }
    if (!HasEntry(directory + wxS("\\VSS"), true) || !HasEntry(directory + wxS("\\conf.dat"), false) ||
        !HasEntry(directory + wxS("\\simple.map"), false)) {
        LogError("Staging directory does not contain VSS metadata: %s", directory);
        return false;
    }
    backupTime = ReadStagedNumber(directory + wxS("\\backuptime"));
    // OpenRestoredConfig returns at once when a database is open, so without this it would keep
    // reading the previous folder's configuration. A folder refused above leaves the earlier
    // folder and its database in use.
    CloseRestoredConfig();
    stagingDirectory = directory;
    return true;
}

bool VssRestoreHelper::OpenRestoredConfig()
{
    if (restoredConfig.IsOpen())
        return true;
    const wxString plain = stagingDirectory + wxS("\\conf.dat");
    const wxString inflated = plain + wxS(".decomp");
    // When the inflated copy is there, conf.dat itself is not looked at again.
    if (!HasEntry(inflated, false)) {
        if (!HasEntry(plain, false)) {
            LogError("VssRestoreHelper: conf.dat not present in staging directory");
            return false;
        }
        if (!InflateStagedFile(plain, inflated)) {
            LogError("VssRestoreHelper: invalid restored config db: %s", wxS("conf.dat does not inflate"));
            return false;
        }
    }
    try {
        OpenDatabaseFile(restoredConfig, inflated, kDatabaseBusyTimeout);
    } catch (const wxSQLite3Exception& error) {
        LogError("VssRestoreHelper: invalid restored config db: %s", error.GetMessage());
        return false;
    }
    try {
        selectFolders = restoredConfig.PrepareStatement("SELECT fsitems.folder FROM fsitems WHERE fsitems.set_id = ?");
    } catch (const wxSQLite3Exception& error) {
        // Keeps the rule that an open database has its query prepared. Otherwise the next call
        // would return true at the top with no usable statement.
        restoredConfig.Close();
        LogError("VssRestoreHelper: invalid restored config db: %s", error.GetMessage());
        return false;
    }
    return true;
}

// Adds to folders without clearing it, so the results of several sets can be merged and equal
// texts collapse into one. Rows read before an error stay in it.
bool VssRestoreHelper::GetBackupSetFolders(std::int64_t backupSetId, std::set<wxString>& folders)
{
    if (!OpenRestoredConfig())
        return false;
    try {
        // SQLite refuses to bind a value to a statement that has been stepped and not reset, as it
        // is after an earlier call.
        selectFolders.Reset();
        selectFolders.Bind(1, static_cast<wxLongLong>(backupSetId));
        wxSQLite3ResultSet rows = selectFolders.ExecuteQuery();
        while (rows.NextRow())
            folders.insert(rows.GetString(0));
    } catch (const wxSQLite3Exception& error) {
        LogError("VssRestoreHelper: failed to enumerate fsitems in set %lld: %s", static_cast<long long>(backupSetId),
                 error.GetMessage());
        return false;
    }
    return true;
}
