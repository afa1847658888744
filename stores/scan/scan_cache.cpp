/*
 * Keeps the scan cache, an SQLite file of paths that walks of the disk can find again. Opening
 * checks the tables, adds what an older layout lacks and makes the tables anew when contents
 * tables are missing or the file is damaged; whenever cached rows cannot be relied on, it requests
 * the walks again. The public operations mostly pass through a few shared helpers that run
 * prepared statements, writes inside a transaction, and turn a database error into a log line and
 * a false or incomplete answer. After a failed opening the object still exists, but its operations
 * stop at CheckOpen before they touch a statement.
 */
#include "stores/scan/scan_cache.h"

#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/settings/state_keys.h"
#include "stores/config/stat_machine.h"
#include "stores/database/database_damage.h"
#include "stores/database/database_transaction.h"
#include "stores/selection/backup_set.h"

#include <sqlite3.h>

namespace {

constexpr int kScanCacheDataFileIndex = 5;

// SQLite's extended result codes hold the primary code in their low eight bits: 266
// (SQLITE_IOERR_READ) gives 10 (SQLITE_IOERR).
int PrimaryCode(const wxSQLite3Exception& error)
{
    return error.GetErrorCode() & 0xff;
}

// A cache that stayed closed answers every operation with this error.
void CheckOpen(const wxSQLite3Database& database)
{
    if (!database.IsOpen())
        throw wxSQLite3Exception(SQLITE_CANTOPEN, wxS("the scan cache is not open"));
}

// The requests are set apart from the cache file, so they can be made while the database is closed
// or about to be replaced.
void RequestAllWalks()
{
    SetSetScan(true);
    SetFsScan(true);
    SetVssScan(true);
}

// The index serves the deletes and reads of a single set. It is not unique, so one file may be
// listed under several sets.
void CreateVssFilesTable(wxSQLite3Database& database)
{
    database.ExecuteUpdate("CREATE TABLE vss_files (set_guid TEXT NOT NULL, filename TEXT NOT NULL, filesize INTEGER)");
    database.ExecuteUpdate("CREATE INDEX vss_files_set_guid_idx ON vss_files (set_guid)");
}

// The table itself would accept a path twice; SetVssWatchedPaths clears it and fills it from a
// PathSet.
void CreateVssWatchedPathsTable(wxSQLite3Database& database)
{
    database.ExecuteUpdate("CREATE TABLE vss_watched_paths (path TEXT NOT NULL)");
}

// Caches of older versions indexed the path without UNIQUE and could hold
// a path twice; the first row of each path is kept.
void MakePathIndexUnique(wxSQLite3Database& database, const wxString& table)
{
    const wxString index = table + wxS("_path_idx");
    wxSQLite3Statement query =
        database.PrepareStatement("SELECT sql FROM sqlite_master WHERE type='index' AND name=?");
    query.Bind(1, index);
    wxSQLite3ResultSet row = query.ExecuteQuery();
    // sqlite_master keeps the text of the CREATE statement, so the word UNIQUE tells the two
    // layouts apart. A missing index gives no row, counts as not unique and is created below.
    const bool unique = row.NextRow() && row.GetString(0).Upper().Contains(wxS("UNIQUE"));
    // A read still open on this connection can make the DROP INDEX below fail as locked, so the
    // row and the query are finalized first.
    row.Finalize();
    query.Finalize();
    if (unique)
        return;
    // Duplicates must go before the unique index is made, or its creation fails. If rows 1 and 4
    // hold the same path, min(rowid) is 1 and row 4 is deleted.
    database.ExecuteUpdate(wxS("DELETE FROM ") + table + wxS(" WHERE rowid NOT IN (SELECT min(rowid) FROM ") + table +
                           wxS(" GROUP BY path)"));
    database.ExecuteUpdate(wxS("DROP INDEX IF EXISTS ") + index);
    database.ExecuteUpdate(wxS("CREATE UNIQUE INDEX ") + index + wxS(" ON ") + table + wxS("(path)"));
}

// False when a contents table is missing. Adds what older layouts lack;
// vssListMissing tells that the shadow-copy list must be built again.
// Throws wxSQLite3Exception.
bool ValidateScanCache(wxSQLite3Database& database, bool& vssListMissing)
{
    // The table additions and the index changes are committed together. The early return below
    // leaves before anything was written.
    DatabaseTransaction transaction(database);
    if (!FindMissingTable(database, {L"set_contents", L"fs_contents"}).empty())
        return false;
    vssListMissing = !DatabaseTableExists(database, wxS("vss_files"));
    if (vssListMissing)
        CreateVssFilesTable(database);
    // Unlike a missing vss_files, a watched-path table added here is not reported to the caller.
    if (!DatabaseTableExists(database, wxS("vss_watched_paths")))
        CreateVssWatchedPathsTable(database);
    MakePathIndexUnique(database, wxS("set_contents"));
    MakePathIndexUnique(database, wxS("fs_contents"));
    transaction.Commit();
    return true;
}

// Throws wxSQLite3Exception.
void CreateScanCacheTables(wxSQLite3Database& database)
{
    // Takes effect on a new file only, before its first table.
    database.ExecuteUpdate("PRAGMA page_size=4096");
    DatabaseTransaction transaction(database);
    // The tables may exist already: Open also comes here with a file that lacks only one of the
    // two contents tables. Dropping a table drops its index too, which frees the index name for
    // the CREATE below.
    for (const char* table : {"set_contents", "fs_contents"}) {
        database.ExecuteUpdate(wxString::Format("DROP TABLE IF EXISTS %s", table));
        database.ExecuteUpdate(wxString::Format("CREATE TABLE %s (path TEXT NOT NULL)", table));
        database.ExecuteUpdate(wxString::Format("CREATE UNIQUE INDEX %s_path_idx ON %s(path)", table, table));
    }
    database.ExecuteUpdate("DROP TABLE IF EXISTS vss_files");
    CreateVssFilesTable(database);
    database.ExecuteUpdate("DROP TABLE IF EXISTS vss_watched_paths");
    CreateVssWatchedPathsTable(database);
    transaction.Commit();
}

// Binds one text, a path or a GLOB pattern, as the statement's first parameter. The reset comes
// first because SQLite refuses to bind to a statement that has been stepped and not reset, as an
// earlier failed run could leave it.
void RunForPath(wxSQLite3Statement& statement, const wxString& path)
{
    statement.Reset();
    statement.Bind(1, path);
    statement.ExecuteUpdate();
}

// Runs the statement for each path of the list, then of the set.
void RunForPaths(wxSQLite3Statement& statement, const wxArrayString* list, const PathSet* set)
{
    if (list) {
        for (const wxString& path : *list)
            RunForPath(statement, path);
    }
    if (set) {
        for (const wxString& path : *set)
            RunForPath(statement, path);
    }
}

} // namespace

// The search starts at index 2 to pass over the colon of a drive letter: "C:\a.txt" has no further
// colon and gives false, while "C:\a.txt:s" has one at index 8 and gives true.
bool IsStreamPath(const wxString& path)
{
    return path.find(L':', 2) != wxString::npos;
}

// The first set that includes the path decides, and an empty list includes nothing. A set's
// excluded flag is not looked at here, so the caller chooses which sets belong in the list.
bool IsIncludedByAny(const std::vector<const BackupSet*>& sets, const wxString& path, StatMachine& attributes)
{
    for (const BackupSet* set : sets) {
        if (set->IncludesFile(path, attributes))
            return true;
    }
    return false;
}

// Database errors do not leave the constructor: Open catches and logs them, and the caller learns
// of a closed cache from the result of its first operation.
ScanCache::ScanCache(int busyTimeoutMs) : busyTimeoutMs(busyTimeoutMs)
{
    Open();
}

// SQLite does not fully close a connection that still has prepared statements. The members' own
// destructors run only after this body, so the statements are finalized by hand before Close.
ScanCache::~ScanCache()
{
    for (ContentsStatements* contents : {&setContents, &fsContents}) {
        contents->insert.Finalize();
        contents->select.Finalize();
        contents->remove.Finalize();
        contents->removeMatching.Finalize();
    }
    for (wxSQLite3Statement* statement : {&insertVssFile, &clearVssFiles, &clearVssFilesOfSet, &selectVssFilesOfSet,
                                          &clearVssWatchedPaths, &insertVssWatchedPath, &selectVssWatchedPaths})
        statement->Finalize();
    if (database.IsOpen())
        database.Close();
}

// Ends in one of three ways: the existing file validated and its statements prepared, the tables
// made anew with every walk requested, or the database closed. A file of a newer version, and one
// whose error is not confirmed as damage, is closed and not recreated.
void ScanCache::Open()
{
    const wxString path = GetDataFilePath(kScanCacheDataFileIndex);
    try {
        OpenDatabaseFile(database, path, busyTimeoutMs);
        if (const int version = GetNewerSchemaVersion(database)) {
            LogError("Failed to open scan cache: it is of a newer version (%d) and left as it is", version);
            database.Close();
            RequestAllWalks();
            return;
        }
        bool vssListMissing = false;
        if (ValidateScanCache(database, vssListMissing)) {
            // The contents tables are intact in this case, so only the shadow-copy list is
            // requested again.
            if (vssListMissing)
                SetVssScan(true);
            PrepareStatements();
            return;
        }
    } catch (const wxSQLite3Exception& error) {
        // The error code is a first filter, and the damage must then be confirmed on the
        // connection, which is why this comes before Close. An error that left the database
        // unopened counts as passing, so a busy or unreachable file is not thrown away.
        const bool damaged = IsDatabaseUnusable(error.GetErrorCode()) && database.IsOpen() &&
                             ConfirmDatabaseDamage(database, busyTimeoutMs) == DatabaseDamage::Confirmed;
        if (database.IsOpen())
            database.Close();
        // Requested before the two cases part, so that it holds for the passing error as well as
        // for the damaged file.
        RequestAllWalks();
        if (!damaged) {
            // Passing: the file stays as it is, and no walk result is trusted.
            LogError("Failed to open scan cache (%d: %s)", PrimaryCode(error), error.GetMessage());
            return;
        }
        LogError("Invalid scan cache (%d: %s)", PrimaryCode(error), error.GetMessage());
        // A damaged file cannot have its tables dropped; it is made anew.
        if (SetDatabaseFileAside(path).empty())
            return;
    }

    // Also reached with the database open, when validation found a contents table missing. The
    // requests come before the tables are emptied, so that a stop in between cannot leave an empty
    // cache that looks complete.
    RequestAllWalks();
    try {
        // Open already if only tables were missing; closed if the damaged file was set aside, and
        // then this makes a new file.
        if (!database.IsOpen())
            OpenDatabaseFile(database, path, busyTimeoutMs);
        CreateScanCacheTables(database);
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to initialize scan cache (%d: %s)", PrimaryCode(error), error.GetMessage());
        LogError("Failed to open scan cache: couldn't create db.");
        if (database.IsOpen())
            database.Close();
        return;
    }
    try {
        // The flag is needed for the call but not read: all the walks have been requested above.
        bool vssListMissing = false;
        if (ValidateScanCache(database, vssListMissing)) {
            PrepareStatements();
            return;
        }
    } catch (const wxSQLite3Exception& error) {
        LogError("Invalid scan cache (%d: %s)", PrimaryCode(error), error.GetMessage());
    }
    LogError("Failed to open scan cache: db didn't validate.");
    // Closing is what makes CheckOpen turn away later operations, whose statements may not have
    // been prepared.
    database.Close();
}

// Must follow a successful validation, since SQLite compiles a statement against the tables that
// exist. Table names cannot be bound as parameters, so they are formatted into the text; paths are
// always bound.
void ScanCache::PrepareStatements()
{
    for (const auto& [contents, table] : {std::pair{&setContents, "set_contents"}, std::pair{&fsContents, "fs_contents"}}) {
        // OR IGNORE works through the unique path index: a path already cached is passed over
        // without an error. Without that index the same path would be stored again at each scan.
        contents->insert = database.PrepareStatement(wxString::Format("INSERT OR IGNORE INTO %s(path) VALUES(?)", table));
        contents->select = database.PrepareStatement(wxString::Format("SELECT path FROM %s", table));
        contents->remove = database.PrepareStatement(wxString::Format("DELETE FROM %s WHERE path=?", table));
        // GLOB is case-sensitive, and its * crosses backslashes: "C:\Data\*" removes
        // "C:\Data\a\b.txt" but not "C:\Data" itself.
        contents->removeMatching = database.PrepareStatement(wxString::Format("DELETE FROM %s WHERE path GLOB ?", table));
    }
    insertVssFile = database.PrepareStatement("INSERT INTO vss_files (set_guid, filename, filesize) VALUES (?,?,?)");
    clearVssFiles = database.PrepareStatement("DELETE FROM vss_files");
    clearVssFilesOfSet = database.PrepareStatement("DELETE FROM vss_files WHERE set_guid = ?");
    selectVssFilesOfSet = database.PrepareStatement("SELECT filename, filesize FROM vss_files WHERE set_guid = ?");
    clearVssWatchedPaths = database.PrepareStatement("DELETE FROM vss_watched_paths");
    insertVssWatchedPath = database.PrepareStatement("INSERT INTO vss_watched_paths (path) VALUES (?)");
    selectVssWatchedPaths = database.PrepareStatement("SELECT path FROM vss_watched_paths");
}

// Streams the rows to take instead of building a list, and the read stays open while take runs.
// True means that no database error occurred, not that every row was seen: a false from take ends
// the loop early and still gives true.
bool ScanCache::LoadContents(ContentsStatements& contents, const PathTaker& take, StatMachine& attributes,
                             bool skipStreams, const std::vector<const BackupSet*>* excludingSets)
{
    try {
        CheckOpen(database);
        // An earlier load that ended in an exception did not reach its final reset and may have
        // left the statement in the middle of its rows.
        contents.select.Reset();
        wxSQLite3ResultSet rows = contents.select.ExecuteQuery();
        while (rows.NextRow()) {
            const wxString path = rows.GetString(0);
            // The cheap tests on the text come before the match against the sets, which may need
            // the file's attributes.
            if (path.empty() || (skipStreams && IsStreamPath(path)))
                continue;
            if (excludingSets) {
                // Locked for one match at a time, so that take runs with the lock released.
                attributes.Lock();
                const bool excluded = IsIncludedByAny(*excludingSets, path, attributes);
                attributes.Unlock();
                if (excluded)
                    continue;
            }
            if (!take(path))
                break;
        }
        // Ends the read, so that no read lock stays behind.
        contents.select.Reset();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to load %s contents (%d: %s)", contents.name, PrimaryCode(error), error.GetMessage());
        return false;
    }
}

bool ScanCache::LoadSetContents(const PathTaker& take, StatMachine& attributes, bool skipStreams,
                                const std::vector<const BackupSet*>* excludingSets)
{
    return LoadContents(setContents, take, attributes, skipStreams, excludingSets);
}

bool ScanCache::LoadFsContents(const PathTaker& take, StatMachine& attributes, bool skipStreams,
                               const std::vector<const BackupSet*>* excludingSets)
{
    return LoadContents(fsContents, take, attributes, skipStreams, excludingSets);
}

// Runs one statement over all the paths in one transaction, so a failure midway leaves the table
// as it was, and a long list costs one commit instead of one per path. The statement must be one
// of those of `contents`, whose name goes into the log; `change` is the verb there, as in "Failed
// to add to ... contents". Either source may be null, and with no paths at all the answer is true.
bool ScanCache::UpdateContents(ContentsStatements& contents, wxSQLite3Statement& statement, const char* change,
                               const wxArrayString* list, const PathSet* set)
{
    try {
        CheckOpen(database);
        DatabaseTransaction transaction(database);
        RunForPaths(statement, list, set);
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to %s %s contents (%d: %s)", change, contents.name, PrimaryCode(error), error.GetMessage());
        return false;
    }
}

// True does not mean that rows were added: paths already present are ignored and count as success.
bool ScanCache::AddContents(ContentsStatements& contents, const wxArrayString* list, const PathSet* set)
{
    return UpdateContents(contents, contents.insert, "add to", list, set);
}

// The comparison is exact, case included. A path without a row deletes nothing and is not an
// error.
bool ScanCache::RemoveContents(ContentsStatements& contents, const wxArrayString* list, const PathSet* set)
{
    return UpdateContents(contents, contents.remove, "remove from", list, set);
}

bool ScanCache::AddSetContents(const wxArrayString& paths)
{
    return AddContents(setContents, &paths, nullptr);
}

bool ScanCache::AddSetContentsFromSet(const PathSet& paths)
{
    return AddContents(setContents, nullptr, &paths);
}

bool ScanCache::AddFsContents(const wxArrayString& paths)
{
    return AddContents(fsContents, &paths, nullptr);
}

bool ScanCache::AddFsContentsFromSet(const PathSet& paths)
{
    return AddContents(fsContents, nullptr, &paths);
}

bool ScanCache::RemoveSetContents(const wxArrayString& paths)
{
    return RemoveContents(setContents, &paths, nullptr);
}

bool ScanCache::RemoveSetContentsFromSet(const PathSet& paths)
{
    return RemoveContents(setContents, nullptr, &paths);
}

bool ScanCache::RemoveFsContents(const wxArrayString& paths)
{
    return RemoveContents(fsContents, &paths, nullptr);
}

bool ScanCache::RemoveFsContentsFromSet(const PathSet& paths)
{
    return RemoveContents(fsContents, nullptr, &paths);
}

// Empties set_contents in a transaction of its own. If the AddSetContents that follows fails, the
// table stays empty, which is why ScanSetList clears the rescan request only after both have
// succeeded.
bool ScanCache::InvalidateSetContents()
{
    try {
        CheckOpen(database);
        DatabaseTransaction transaction(database);
        database.ExecuteUpdate("DELETE FROM set_contents");
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to invalidate cached sets (%d: %s)", PrimaryCode(error), error.GetMessage());
        return false;
    }
}

// The pattern goes through RunForPath like a plain path. A pattern that matches no row still gives
// true.
bool ScanCache::RemoveMatchingContents(ContentsStatements& contents, const wxString& pattern)
{
    try {
        CheckOpen(database);
        DatabaseTransaction transaction(database);
        RunForPath(contents.removeMatching, pattern);
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to remove matching %s contents: %d, %s", contents.name, PrimaryCode(error),
                 error.GetMessage());
        return false;
    }
}

bool ScanCache::RemoveMatchingFsContents(const wxString& pattern)
{
    return RemoveMatchingContents(fsContents, pattern);
}

bool ScanCache::RemoveMatchingSetContents(const wxString& pattern)
{
    return RemoveMatchingContents(setContents, pattern);
}

// Deletes the old rows and inserts the new ones in one transaction, so a failure keeps the old
// list. `clear` and `setGuid` go together: clearVssFilesOfSet needs the GUID bound, clearVssFiles
// has no parameter and takes null. Rows are stored under each entry's own setGuid, so for a single
// set the entries must carry that same GUID, or they are added to another set's rows.
bool ScanCache::ReplaceVssFiles(const VssFileList& files, wxSQLite3Statement& clear, const wxString* setGuid)
{
    try {
        CheckOpen(database);
        DatabaseTransaction transaction(database);
        clear.Reset();
        if (setGuid)
            clear.Bind(1, *setGuid);
        clear.ExecuteUpdate();
        for (const VssFileEntry& entry : files) {
            insertVssFile.Reset();
            insertVssFile.Bind(1, entry.setGuid);
            insertVssFile.Bind(2, entry.filename);
            // wxLongLong selects the 64-bit binding, so sizes beyond 2 GB are kept whole.
            insertVssFile.Bind(3, wxLongLong(entry.filesize));
            insertVssFile.ExecuteUpdate();
        }
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        if (setGuid)
            LogError("Failed to update VSS file list for set %s: %d, %s", *setGuid, PrimaryCode(error),
                     error.GetMessage());
        else
            LogError("Failed to update VSS file list: %d, %s", PrimaryCode(error), error.GetMessage());
        return false;
    }
}

bool ScanCache::SetVssFiles(const VssFileList& files)
{
    return ReplaceVssFiles(files, clearVssFiles, nullptr);
}

// Rows of other sets stay, and an empty list just removes this set's rows.
bool ScanCache::SetVssFilesForSet(const VssFileList& files, const wxString& setGuid)
{
    return ReplaceVssFiles(files, clearVssFilesOfSet, &setGuid);
}

// An error is only logged, and the rows read before it are returned. An empty list can therefore
// mean a set without files, a closed cache or a failed read.
VssFileList ScanCache::GetVssFilesInBackupSet(const wxString& setGuid)
{
    VssFileList files;
    try {
        CheckOpen(database);
        selectVssFilesOfSet.Reset();
        selectVssFilesOfSet.Bind(1, setGuid);
        wxSQLite3ResultSet rows = selectVssFilesOfSet.ExecuteQuery();
        while (rows.NextRow())
            files.push_back(VssFileEntry{setGuid, rows.GetString(0), rows.GetInt64(1).GetValue()});
        // Ends the read, as in LoadContents.
        selectVssFilesOfSet.Reset();
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed GetVssFilesInBackupSet (%d: %s)", PrimaryCode(error), error.GetMessage());
    }
    return files;
}

// Replaces the whole list, so the caller passes all the paths and not just new ones; an empty set
// leaves the table empty. On a failure the former list remains.
bool ScanCache::SetVssWatchedPaths(const PathSet& paths)
{
    try {
        CheckOpen(database);
        DatabaseTransaction transaction(database);
        clearVssWatchedPaths.Reset();
        clearVssWatchedPaths.ExecuteUpdate();
        RunForPaths(insertVssWatchedPath, nullptr, &paths);
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to update VSS watched path list (%d: %s)", PrimaryCode(error), error.GetMessage());
        return false;
    }
}

// As with GetVssFilesInBackupSet, the result alone does not tell an empty table from a failed
// read.
PathSet ScanCache::GetVssWatchedPaths()
{
    PathSet paths;
    try {
        CheckOpen(database);
        selectVssWatchedPaths.Reset();
        wxSQLite3ResultSet rows = selectVssWatchedPaths.ExecuteQuery();
        while (rows.NextRow())
            paths.insert(rows.GetString(0));
        selectVssWatchedPaths.Reset();
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed GetVssWatchedPaths (%d: %s)", PrimaryCode(error), error.GetMessage());
    }
    return paths;
}
