/*
 * Keeps one manifest database open with its statements prepared and answers questions about
 * versions, names, backup times and user values. Open builds the state in a fixed order (path,
 * connection, SQL functions, tables, statements), and Close takes it down, also when Open fails
 * halfway. Calls such as GetPatchInfo first run ApplyReopenRule, which may replace the connection
 * and every statement, so it has to come before a statement is fetched. The prepared statements
 * are shared by all calls on the object, and each run holds a StatementUse; the long scans use a
 * RawStatement of their own.
 */
#include "stores/manifest/sqlite_manifest.h"

#include "runtime/log/log.h"
#include "runtime/settings/state_keys.h"
#include "runtime/threads/stop_utils.h"
#include "stores/database/database_file.h"
#include "stores/database/database_transaction.h"
#include "stores/database/statement_use.h"
#include "stores/manifest/manifest_files.h"
#include "stores/manifest/manifest_hash.h"
#include "stores/manifest/manifest_schema.h"
#include "stores/manifest/manifest_versions.h"

#include <sqlite3.h>

namespace {

// Lists files whose newest version in patches is not a whole file (compressedsize -1) and that
// have no whole-file version at or after the bound time. With a whole file at 100 and a patch at
// 200, a bound of 150 lists the file, while a bound of 100 does not, since the version at 100 then
// counts. Versions in deleted_patches play no part.
const char kFilesToRebase[] =
    "SELECT DISTINCT filename FROM files, patches AS p0 WHERE p0.file_id=files.rowid AND NOT EXISTS (SELECT NULL "
    "FROM patches AS p1 WHERE p1.file_id=files.rowid AND   p1.backuptime = (SELECT MAX(p2.backuptime) FROM patches "
    "AS p2 WHERE p1.file_id=p2.file_id) AND   p1.compressedsize=-1) AND NOT EXISTS (SELECT NULL FROM patches AS p1 "
    "WHERE p1.file_id=files.rowid AND   p1.backuptime >= ? AND p1.compressedsize=-1) ";

// Run on a RawStatement of their own, made when they run: preparing them
// at every open as well would only be thrown away.
bool RunsOnItsOwnStatement(ManifestStatement statement)
{
    // The slots of these statements stay empty in the statements array, so code that needs one
    // must make a RawStatement from its text.
    switch (statement) {
    case ManifestStatement::LiveNames:
    case ManifestStatement::LiveNewestVersions:
    case ManifestStatement::FolderFiles:
    case ManifestStatement::FolderFilesAtTime:
    case ManifestStatement::FolderFilesLastExisting:
        return true;
    default:
        return false;
    }
}

void OpenConnection(wxSQLite3Database& database, const wxString& path, bool readOnly)
{
    if (!readOnly) {
        OpenDatabaseFile(database, path);
        return;
    }
    // The read-only flag makes SQLite fail on a missing file instead of creating an empty
    // manifest.
    database.Open(GetDatabaseFileName(path), wxString(), WXSQLITE_OPEN_READONLY);
    database.SetBusyTimeout(kDatabaseBusyTimeout);
}

// A file of the old layout lacks files.checksum: the statements naming it
// fail to prepare with SQLITE_ERROR.
bool IsMissingChecksumColumn(const wxSQLite3Exception& error, bool readOnly)
{
    // SQLITE_ERROR is a general code, so this only says the column may be the cause;
    // PrepareStatements narrows it down by statement. A writable open is excluded because
    // CreateManifestTables has added the column by then.
    return readOnly && error.GetErrorCode() == SQLITE_ERROR;
}

} // namespace

SqliteManifest::SqliteManifest(const wxString& name, bool readOnly) : name(name), readOnly(readOnly)
{
    Open();
}

SqliteManifest::~SqliteManifest()
{
    Close();
}

void SqliteManifest::AddRef()
{
    ++referenceCount;
}

int SqliteManifest::Release()
{
    // Kept in a local because the member is gone once the object has deleted itself.
    const int count = --referenceCount;
    if (count == 0)
        delete this;
    return count;
}

void SqliteManifest::Open()
{
    // Set again on each open: PrepareStatements only ever clears it, and a reopen may lead to a
    // file that has the column.
    hasChecksumColumn = true;
    try {
        wxString path = name;
        if (name == kCurrentManifestName) {
            // Read once and used for both the path and the later comparison, so the two agree even
            // if the number changes meanwhile. It stays recorded when the open fails, so
            // ApplyReopenRule tries again only after the number has changed.
            manifestNumberAtOpen = GetManifestNumber();
            path = GetManifestPathForNumber(manifestNumberAtOpen);
        }
        OpenConnection(database, path, readOnly);
        if (!readOnly) {
            try {
                database.ExecuteUpdate("PRAGMA page_size=4096");
            } catch (const wxSQLite3Exception&) {
                // Only a new file takes the page size; an old one keeps its own.
            }
        }
        // SQLite resolves function names while preparing, so both functions must exist before
        // PrepareStatements reaches NamesThroughCallback and NetworkRoots. The tables must be
        // there by then for the same reason.
        database.CreateFunction(wxS("HasAdditionalSlash"), 2, hasAdditionalSlash);
        database.CreateFunction(wxS("StringCallback"), 1, stringCallback);
        if (!readOnly)
            CreateManifestTables(database);
        PrepareStatements();
    } catch (const wxSQLite3Exception& error) {
        LogError("Unable to open db manifest: %s", error.GetMessage());
        Close();
    }
}

void SqliteManifest::Close()
{
    // The cached names belong to the file being closed, and SQLite cannot fully close a connection
    // that still has unfinalized statements, so both go before the database. Each step also copes
    // with a partly finished Open.
    filenameCache.reset();
    FinalizeStatements();
    try {
        if (database.IsOpen())
            database.Close();
    } catch (const wxSQLite3Exception& error) {
        LogError("Unable to close db manifest (potential memleak): %s", error.GetMessage());
    }
}

void SqliteManifest::FollowStateChanges(const std::atomic<std::uint64_t>* changes)
{
    stateChanges = changes;
    stateChangesSeen = 0;
}

void SqliteManifest::ApplyReopenRule()
{
    if (manifestNumberAtOpen == -1)
        return;
    if (stateChanges) {
        // Taken before the number is read: a change after that moves the
        // count again.
        const std::uint64_t changes = stateChanges->load(std::memory_order_acquire);
        // Saves reading the number while nothing has changed. With a count of 5 and 0 seen, the
        // number is read and 5 remembered; the next call returns here, until the count reaches 6.
        // A count of 0 gives no such shortcut, so the number is then read every time.
        if (changes != 0 && changes == stateChangesSeen)
            return;
        stateChangesSeen = changes;
    }
    if (GetManifestNumber() == manifestNumberAtOpen)
        return;
    // Drops the filename cache and any transaction begun by BeginReads, and replaces the
    // statements; pointers from GetFilenameCache do not survive this.
    Close();
    Open();
}

void SqliteManifest::PrepareStatements()
{
    for (int index = 0; index < kManifestStatementCount; ++index) {
        const auto statement = static_cast<ManifestStatement>(index);
        if (RunsOnItsOwnStatement(statement))
            continue;
        try {
            statements[index] = database.PrepareStatement(GetManifestStatementText(statement));
        } catch (const wxSQLite3Exception& error) {
            if (!IsMissingChecksumColumn(error, readOnly))
                throw;
            // In a read-only file of the old layout three statements name the absent column. The
            // newest-version query gets a text without it; InsertFile and UpdateChecksum keep
            // empty slots, as a read-only manifest does not write. A failure of any other
            // statement has another cause and makes Open give up.
            if (statement == ManifestStatement::NewestPatchWithChecksum) {
                statements[index] = database.PrepareStatement(kNewestPatchWithoutChecksum);
                hasChecksumColumn = false;
            } else if (statement != ManifestStatement::InsertFile && statement != ManifestStatement::UpdateChecksum) {
                throw;
            }
        }
    }
}

void SqliteManifest::FinalizeStatements()
{
    for (wxSQLite3Statement& statement : statements) {
        try {
            statement.Finalize();
        } catch (const wxSQLite3Exception&) {
            // Finalizing frees the statement whatever SQLite reports.
        }
        // Leaves no slot tied to the old connection, which matters for those the next
        // PrepareStatements skips.
        statement = wxSQLite3Statement();
    }
}

wxString SqliteManifest::GetManifestHash()
{
    return GetUserValue(wxS("_hash"), kDefaultManifestHash);
}

void SqliteManifest::SetManifestHash(const wxString& hash)
{
    SetUserValue(wxS("_hash"), hash);
}

wxString SqliteManifest::GetUserValue(const wxString& key, const wxString& defaultValue)
{
    ApplyReopenRule();
    wxSQLite3Statement& statement = GetStatement(ManifestStatement::GetUserValue);
    StatementUse use(statement);
    statement.Bind(1, key);
    wxSQLite3ResultSet rows = statement.ExecuteQuery();
    return rows.NextRow() ? rows.GetString(0) : defaultValue;
}

void SqliteManifest::SetUserValue(const wxString& key, const wxString& value)
{
    if (readOnly)
        return;
    ApplyReopenRule();
    try {
        wxSQLite3Statement& statement = GetStatement(ManifestStatement::SetUserValue);
        StatementUse use(statement);
        statement.Bind(1, key);
        statement.Bind(2, value);
        statement.ExecuteUpdate();
    } catch (const wxSQLite3Exception& error) {
        LogError("Unable to set user info key %s: %s", key, error.GetMessage());
    }
}

std::vector<wxString> SqliteManifest::GetUserKeys()
{
    ApplyReopenRule();
    wxSQLite3Statement& statement = GetStatement(ManifestStatement::GetUserKeys);
    StatementUse use(statement);
    std::vector<wxString> keys;
    wxSQLite3ResultSet rows = statement.ExecuteQuery();
    while (rows.NextRow())
        keys.push_back(rows.GetString(0));
    return keys;
}

bool SqliteManifest::HasFile(const wxString& name)
{
    // The first call loads all live names. False can also mean that a stop request cut the loading
    // short, so it does not prove the file is absent.
    const FilenameCache* cache = GetFilenameCache();
    return cache && cache->count(name) != 0;
}

void SqliteManifest::FindFile(const wxString& name, std::vector<wxString>& names)
{
    wxSQLite3Statement& statement = GetStatement(ManifestStatement::FindFile);
    StatementUse use(statement);
    statement.Bind(1, name);
    wxSQLite3ResultSet rows = statement.ExecuteQuery();
    if (rows.NextRow())
        names.push_back(name);
}

const FilenameCache* SqliteManifest::GetFilenameCache()
{
    ApplyReopenRule();
    if (filenameCache)
        return filenameCache.get();
    auto cache = std::make_unique<FilenameCache>();
    RawStatement names(database, GetManifestStatementText(ManifestStatement::LiveNames));
    for (;;) {
        if (IsStopRequested())
            return nullptr;
        if (!names.NextRow())
            break;
        cache->insertKey(names.GetText(0));
    }
    // Stored only when complete: a stop request or an exception before this leaves no partial
    // cache behind, and the next call starts over.
    filenameCache = std::move(cache);
    return filenameCache.get();
}

std::unique_ptr<PatchInfo> SqliteManifest::GetPatchInfo(const wxString& name, std::int64_t time,
                                                        std::int32_t* checksum)
{
    ApplyReopenRule();
    // Only the query for time -1 selects files.checksum.
    if (checksum && time != -1) {
        LogError("Invalid GetPatchInfo request for checksum and not the latest patch.");
        return nullptr;
    }
    try {
        return QueryPatchInfo(name, time, checksum);
    } catch (const wxSQLite3Exception& error) {
        LogError("Error retrieving patch line for %s at %lld: %s", name, static_cast<long long>(time),
                 error.GetMessage());
        return nullptr;
    }
}

void SqliteManifest::BeginReads()
{
    ApplyReopenRule();
    try {
        // Without autocommit a transaction is already open; it is left to whoever began it, and
        // readsBegun stays false so that EndReads does not commit it. The begin is a deferred one,
        // so SQLite fixes the state being read at the first query, not here.
        if (database.IsOpen() && database.GetAutoCommit()) {
            database.ExecuteUpdate("begin transaction");
            readsBegun = true;
        }
    } catch (const wxSQLite3Exception& error) {
        LogError("Unable to begin reading the manifest: %s", error.GetMessage());
    }
}

void SqliteManifest::EndReads()
{
    if (!readsBegun)
        return;
    readsBegun = false;
    try {
        // A reopen since BeginReads left the new connection in autocommit.
        if (database.IsOpen() && !database.GetAutoCommit())
            database.ExecuteUpdate("commit transaction");
    } catch (const wxSQLite3Exception& error) {
        LogError("Unable to end reading the manifest: %s", error.GetMessage());
    }
}

std::vector<StoredVersion> SqliteManifest::GetNewestVersions(std::span<const wxString> names)
{
    ApplyReopenRule();
    std::vector<StoredVersion> versions(names.size());
    try {
        DatabaseTransaction transaction(database);
        for (std::size_t index = 0; index < names.size(); ++index)
            versions[index].version = QueryPatchInfo(names[index], -1, &versions[index].checksum);
        transaction.Commit();
        return versions;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error retrieving the patch lines of %zu files: %s", names.size(), error.GetMessage());
        // On success the result has one entry per name, in the same order, with a null version for
        // an unknown file. After an error it is empty, so callers must check its size before
        // indexing by name.
        return {};
    }
}

std::unique_ptr<PatchInfo> SqliteManifest::QueryPatchInfo(const wxString& name, std::int64_t time,
                                                          std::int32_t* checksum)
{
    // Time 0 looks in patches only and may return a deletion, -1 takes the newest row of either
    // table, and any other value the version at that backup time. The rows come newest first, so
    // only the first is read. When there is none, checksum keeps the caller's value.
    const ManifestStatement which = time == 0    ? ManifestStatement::LatestPatch
                                    : time == -1 ? ManifestStatement::NewestPatchWithChecksum
                                                 : ManifestStatement::PatchAtTime;
    wxSQLite3Statement& statement = GetStatement(which);
    StatementUse use(statement);
    statement.Bind(1, name);
    if (which == ManifestStatement::PatchAtTime)
        statement.Bind(2, wxLongLong(time));
    wxSQLite3ResultSet rows = statement.ExecuteQuery();
    if (!rows.NextRow())
        return nullptr;
    auto version = std::make_unique<PatchInfo>(ReadPatchInfo(rows));
    if (checksum)
        *checksum = hasChecksumColumn ? rows.GetInt(8) : 0;
    return version;
}

bool SqliteManifest::ReadNewestVersions(const NewestVersionFound& found)
{
    try {
        RawStatement rows(database, GetManifestStatementText(ManifestStatement::LiveNewestVersions));
        for (;;) {
            if (IsStopRequested())
                return false;
            // True is returned only here, after the last row. On false, found may already have
            // received some of the versions, so the caller must treat them as incomplete.
            if (!rows.NextRow())
                return true;
            found(rows.GetText(0), NewestVersion{static_cast<std::uint32_t>(rows.GetInt64(1)),
                                                 static_cast<std::uint32_t>(rows.GetInt64(2)), rows.GetInt64(3)});
        }
    } catch (const wxSQLite3Exception& error) {
        LogError("Error reading the newest versions: %s", error.GetMessage());
        return false;
    }
}

void SqliteManifest::GetFilesToRebase(std::vector<wxString>& names, std::int64_t since)
{
    names.clear();
    ApplyReopenRule();
    try {
        wxSQLite3Statement statement = database.PrepareStatement(kFilesToRebase);
        statement.Bind(1, wxLongLong(since));
        wxSQLite3ResultSet rows = statement.ExecuteQuery();
        while (rows.NextRow())
            names.push_back(rows.GetString(0));
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to determine files that need to be rebased: %s", error.GetMessage());
    }
}

std::vector<wxString> SqliteManifest::GetRecursiveChildren(const wxString& folder, std::int64_t time)
{
    ApplyReopenRule();
    std::vector<wxString> names;
    const FolderNameRange range(folder);
    // Time 0 gives names with a row in patches, -1 every name known to files, deleted ones
    // included, and another value the names that existed then.
    const ManifestStatement which = time == 0    ? ManifestStatement::LiveNamesInRange
                                    : time == -1 ? ManifestStatement::NamesInRange
                                                 : ManifestStatement::NamesInRangeAtTime;
    try {
        wxSQLite3Statement& statement = GetStatement(which);
        StatementUse use(statement);
        statement.Bind(1, range.lower);
        statement.Bind(2, range.upper);
        if (which == ManifestStatement::NamesInRangeAtTime)
            statement.Bind(3, wxLongLong(time));
        wxSQLite3ResultSet rows = statement.ExecuteQuery();
        while (rows.NextRow())
            names.push_back(rows.GetString(0));
    } catch (const wxSQLite3Exception& error) {
        LogError("Error getting recursive children of %s at %lld: %s", folder, static_cast<long long>(time),
                 error.GetMessage());
    }
    return names;
}

bool SqliteManifest::GetBackupTimes(std::vector<std::int64_t>& times)
{
    ApplyReopenRule();
    if (!database.IsOpen())
        return false;
    try {
        wxSQLite3Statement& statement = GetStatement(ManifestStatement::BackupTimes);
        StatementUse use(statement);
        wxSQLite3ResultSet rows = statement.ExecuteQuery();
        while (rows.NextRow()) {
            const std::int64_t time = rows.GetInt64(0, -1).GetValue();
            if (time >= 0)
                times.push_back(time);
        }
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error getting backup times: %s", error.GetMessage());
        return false;
    }
}

void SqliteManifest::DeleteAllRows()
{
    // Version rows go before the files they point to by file_id. The four deletes belong in one
    // transaction, as in Clear, or a failure between them would leave the manifest half emptied.
    database.ExecuteUpdate("DELETE FROM deleted_patches");
    database.ExecuteUpdate("DELETE FROM patches");
    database.ExecuteUpdate("DELETE FROM files");
    database.ExecuteUpdate("DELETE FROM user");
}

void SqliteManifest::Clear()
{
    if (readOnly)
        return;
    ApplyReopenRule();
    // The cached names are gone with the rows.
    filenameCache.reset();
    try {
        DatabaseTransaction transaction(database);
        DeleteAllRows();
        transaction.Commit();
    } catch (const wxSQLite3Exception& error) {
        LogError("Unable to clear manifest: %s", error.GetMessage());
    }
}

void SqliteManifest::SetStringCallback(std::function<void(const wxString&)> callback)
{
    // Open registers the stringCallback object itself as the SQL function, so a new callback takes
    // effect without registering again.
    stringCallback.callback = std::move(callback);
}
