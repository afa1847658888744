/*
 * Applies a downloaded server configuration to a local one. ApplyServerConfiguration opens both
 * files, checks that they can be used, and first converts the source when the text encodings
 * differ, since SQLite attaches only databases of the same encoding. MergeOpened then installs the
 * encryption key where that applies, and replaces or merges the file-system selection, the sets
 * and, last, the parameters. Each copy step is a transaction of its own in the target with the
 * source attached, so a failed step does not undo earlier ones. Scan requests and configuration
 * times are set along the way.
 */
#include "stores/config/server_configuration_merge.h"

#include "platform/temp/private_folder.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/settings/scheduling_keys.h"
#include "runtime/settings/state_keys.h"
#include "runtime/paths/path_patterns.h"
#include "runtime/settings/user_info.h"
#include "runtime/settings/user_key.h"
#include "runtime/temp/temp_files.h"
#include "stores/config/config_db.h"
#include "stores/config/config_params.h"
#include "stores/config/config_tables.h"
#include "stores/config/configuration_store.h"
#include "stores/database/database_transaction.h"

#include <wx/uri.h>

#include <functional>

namespace {

using CopyStatements = std::function<void(wxSQLite3Database& target)>;

bool IsConfFile(const ConfigDb& configuration)
{
    return configuration.GetPath() == GetConfigFilePath(0);
}

// The common frame of the copy steps: the source's file attached to the
// target by a bound path, the statements in one transaction.
bool CopyWithSourceAttached(ConfigDb& source, ConfigDb& target, const wxChar* failureMessage,
                            const CopyStatements& statements)
{
    wxSQLite3Database& database = target.GetDatabase();
    // These two flags record how far the frame has got, so that the handler undoes only what was
    // really done.
    bool closed = false;
    bool attached = false;
    try {
        // The source's own connection is closed first, so that it holds no lock on the file while
        // the target's connection reads it.
        source.CloseConnection();
        closed = true;
        wxSQLite3Statement attach = database.PrepareStatement("ATTACH ? AS source");
        attach.Bind(1, GetDatabaseFileName(source.GetPath()));
        attach.ExecuteUpdate();
        attach.Finalize();
        attached = true;
        {
            // The inner block ends the transaction before DETACH, which SQLite refuses while a
            // transaction still uses the attached database. When a statement throws, unwinding
            // ends it before the handler detaches.
            DatabaseTransaction transaction(database);
            statements(database);
            transaction.Commit();
        }
        database.ExecuteUpdate("DETACH source");
        attached = false;
        source.ReopenConnection();
        closed = false;
        target.PrepareStatements();
        return true;
    } catch (const wxSQLite3Exception& error) {
        try {
            // Undone in reverse order: the target lets go of the file before the source opens it
            // again.
            if (attached)
                database.ExecuteUpdate("DETACH source");
            if (closed)
                source.ReopenConnection();
            target.PrepareStatements();
        } catch (const wxSQLite3Exception&) {
            // The failure being reported is the first one.
        }
        LogError(failureMessage, error.GetMessage());
        return false;
    }
}

// The GUID form of sets.guid: 36 characters, hex digits and four dashes.
bool LooksLikeGuid(const wxString& text)
{
    // A guid in braces has 38 characters and fails here.
    if (text.size() != 36)
        return false;
    for (size_t index = 0; index < text.size(); ++index) {
        // The dashes at 8, 13, 18 and 23 separate groups of 8, 4, 4, 4 and 12 digits. Hex digits
        // pass in either case.
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        if (dash ? text[index] != L'-' : !wxIsxdigit(text[index]))
            return false;
    }
    return true;
}

// The guids the query yields that look like GUIDs; others are logged and
// left alone.
wxArrayString QueryGuids(wxSQLite3Database& database, const char* query)
{
    // The guids are read out completely before the caller changes anything, so no query is still
    // reading sets while the merge updates it.
    wxArrayString guids;
    wxSQLite3ResultSet rows = database.ExecuteQuery(query);
    while (rows.NextRow()) {
        const wxString guid = rows.GetAsString(0);
        if (LooksLikeGuid(guid))
            guids.Add(guid);
        else
            LogWarning("Ignoring server set with malformed guid %s", guid);
    }
    return guids;
}

// Runs the statement once per guid, bound as its one parameter.
void ExecuteForEachGuid(wxSQLite3Database& database, const char* sql, const wxArrayString& guids)
{
    wxSQLite3Statement statement = database.PrepareStatement(sql);
    for (const wxString& guid : guids) {
        statement.Bind(1, guid);
        statement.ExecuteUpdate();
        // The reset readies the one prepared statement for the next guid.
        statement.Reset();
    }
}

// Answers 0 when no row has the guid; row ids that SQLite chooses itself in an empty table start
// at 1.
std::int64_t QueryRowId(wxSQLite3Database& database, const char* sql, const wxString& guid)
{
    wxSQLite3Statement statement = database.PrepareStatement(sql);
    statement.Bind(1, guid);
    wxSQLite3ResultSet rows = statement.ExecuteQuery();
    return rows.NextRow() ? rows.GetInt64(0).GetValue() : 0;
}

// Replaces the rules and folder items of one local set with the server's. The two files number
// their sets independently, so rows are matched by guid and renumbered: with local row 3 and
// server row 8, source rows of set_id 8 are inserted with set_id 3. The set must already exist in
// the target, so a new set is inserted before this is called.
void RefreshSetContents(wxSQLite3Database& database, const wxString& guid)
{
    const std::int64_t localId = QueryRowId(database, "SELECT rowid FROM sets WHERE guid=?", guid);
    const std::int64_t serverId = QueryRowId(database, "SELECT rowid FROM source.sets WHERE guid=?", guid);
    // Deleting first keeps the set from holding its old rows beside the server's.
    for (const char* sql : {"DELETE FROM rules WHERE set_id=?", "DELETE FROM fsitems WHERE set_id=?"}) {
        wxSQLite3Statement statement = database.PrepareStatement(sql);
        statement.Bind(1, wxLongLong(localId));
        statement.ExecuteUpdate();
    }
    // The first parameter is the local id written into the new rows, the second the server id that
    // selects them. The id of a rule is not copied; SQLite assigns a new one, so it cannot collide
    // with the rules of other local sets.
    for (const char* sql :
         {"INSERT INTO rules (set_id, include, type, operator, extensions, size, start_date, end_date, "
          "and_op_group)\nSELECT ?, include, type, operator, extensions, size, start_date, end_date, "
          "and_op_group FROM source.rules WHERE source.rules.set_id=?",
          "INSERT INTO fsitems (set_id, include, folder) SELECT ?, include, folder FROM source.fsitems WHERE "
          "source.fsitems.set_id=?"}) {
        wxSQLite3Statement statement = database.PrepareStatement(sql);
        statement.Bind(1, wxLongLong(localId));
        statement.Bind(2, wxLongLong(serverId));
        statement.ExecuteUpdate();
    }
}

// The server's row ids are taken over with the sets. CopyServerSets depends on this: it copies
// rules and folder items with their set_id unchanged. MergeForcedSets appends a WHERE clause to
// pick single sets.
const char insertSetsFromSource[] =
    "INSERT INTO sets (rowid, guid, name, user, selected, excluded, force_rules, force_selection)\n"
    "SELECT rowid, guid, name, user, selected, excluded, force_rules, force_selection FROM source.sets";

} // namespace

bool CopyServerFilesystem(ConfigDb& source, ConfigDb& target)
{
    return CopyWithSourceAttached(source, target, wxS("Error copying fs config to target database: %s"),
                                  [](wxSQLite3Database& database) {
                                      // An unqualified table name resolves to the target's own
                                      // table before one in an attached database, so the DELETE
                                      // empties the target and leaves the source alone.
                                      database.ExecuteUpdate("DELETE FROM filesystem");
                                      database.ExecuteUpdate("INSERT INTO filesystem (state, folder) SELECT "
                                                             "state, folder FROM source.filesystem");
                                  });
}

bool CopyServerSets(ConfigDb& source, ConfigDb& target)
{
    return CopyWithSourceAttached(
        source, target, wxS("Error copying sets to target database: %s"), [](wxSQLite3Database& database) {
            // The local sets are replaced whole, including those the server does not know. All
            // statements share one transaction, so a failure in a later INSERT brings the deleted
            // rows back.
            for (const char* sql : {"DELETE FROM exclusions", "DELETE FROM rules", "DELETE FROM fsitems",
                                    "DELETE FROM sets", insertSetsFromSource,
                                    "INSERT INTO rules (set_id, include, type, operator, extensions, size, "
                                    "start_date, end_date, and_op_group)\nSELECT set_id, include, type, operator, "
                                    "extensions, size, start_date, end_date, and_op_group FROM source.rules",
                                    "INSERT INTO fsitems (set_id, include, folder) SELECT set_id, include, folder "
                                    "FROM source.fsitems",
                                    "INSERT INTO exclusions (file) SELECT file FROM source.exclusions"})
                database.ExecuteUpdate(sql);
        });
}

bool CopyServerParams(ConfigDb& source, ConfigDb& target)
{
    return CopyWithSourceAttached(source, target, wxS("Error copying params to target database: %s"),
                                  [](wxSQLite3Database& database) {
                                      database.ExecuteUpdate("DELETE FROM params");
                                      // SELECT * matches columns by position, so both params
                                      // tables need the same columns in the same order.
                                      database.ExecuteUpdate("INSERT INTO params SELECT * FROM source.params");
                                  });
}

// Takes over only what is forced. Sets present on both sides are updated where either side has the
// force flag, forced sets unknown here are added, and an unforced set that only the server has is
// ignored. Local sets the server does not have stay, without their force flags.
bool MergeForcedSets(ConfigDb& source, ConfigDb& target)
{
    // Sets only change where the server forces them: without one, the
    // merge leaves what the scan depends on as it was.
    bool forcedSets = false;
    const bool merged = CopyWithSourceAttached(
        source, target, wxS("Error merging sets to target database: %s"),
        [&forcedSets](wxSQLite3Database& database) {
            // The three lists are made before any row changes: once the new sets were inserted,
            // they would count as present on both sides. The local flag is enough, so a set with
            // force_rules 1 here and 0 on the server is still in rulesList.
            const wxArrayString rulesList =
                QueryGuids(database, "SELECT ts.guid FROM sets AS ts INNER JOIN source.sets AS ss\nON "
                                     "ss.guid=ts.guid WHERE ss.force_rules=1 OR ts.force_rules=1");
            const wxArrayString selectionList =
                QueryGuids(database, "SELECT ts.guid FROM sets AS ts INNER JOIN source.sets AS ss\nON "
                                     "ss.guid=ts.guid WHERE ss.force_selection=1 OR ts.force_selection=1");
            const wxArrayString newList = QueryGuids(
                database, "SELECT ss.guid FROM source.sets AS ss LEFT OUTER JOIN sets AS ts\nON ss.guid=ts.guid "
                          "WHERE ts.guid IS NULL AND (ss.force_rules=1 OR ss.force_selection=1)");
            // A set in one of the lists counts even when the server's content equals the local
            // one, since nothing compares them.
            forcedSets = !rulesList.empty() || !selectionList.empty() || !newList.empty();
            // Only sets whose guid the server does not have lose their flags; their name, rules
            // and folder items stay.
            database.ExecuteUpdate("UPDATE sets SET force_rules=0, force_selection=0 WHERE NOT EXISTS( SELECT "
                                   "NULL FROM source.sets AS ss WHERE ss.guid=sets.guid LIMIT 1)");
            // Name, exclusion, rules and folder items follow force_rules, while the selected mark
            // follows force_selection. A set forced only in its selection keeps its local rules.
            ExecuteForEachGuid(database,
                               "UPDATE sets SET name= (SELECT name FROM source.sets AS ss WHERE "
                               "sets.guid=ss.guid)\nWHERE guid=?",
                               rulesList);
            ExecuteForEachGuid(database,
                               "UPDATE sets SET excluded= (SELECT excluded FROM source.sets AS ss WHERE "
                               "sets.guid=ss.guid)\nWHERE guid=?",
                               rulesList);
            ExecuteForEachGuid(database,
                               "UPDATE sets SET selected= (SELECT selected FROM source.sets AS ss WHERE "
                               "sets.guid=ss.guid)\nWHERE guid=?",
                               selectionList);
            // The temporary string lives until the call returns, which is long enough for the
            // pointer passed to it.
            ExecuteForEachGuid(database, (std::string(insertSetsFromSource) + "\nWHERE guid=?").c_str(), newList);
            for (const wxString& guid : rulesList)
                RefreshSetContents(database, guid);
            // The new sets have rows by now, so RefreshSetContents finds their local ids.
            for (const wxString& guid : newList)
                RefreshSetContents(database, guid);
        });
    // forcedSets is filled in by the lambda. The time is recorded for each successful merge into
    // conf.dat, the set scan only when a forced set was involved.
    if (merged && IsConfFile(target)) {
        if (forcedSets)
            SetSetScan(true);
        SetLocalConfigMTime(wxDateTime::Now());
    }
    return merged;
}

// Builds a text to compare before and after a merge, not a hash: guid and folder of each VSS item
// strung together. The sort order makes equal content give equal text whatever the row order. The
// result is empty both when there are no such items and when the query fails.
wxString ComputeVssSetChecksum(ConfigDb& configuration)
{
    try {
        wxString checksum;
        // LIKE has no escape character unless one is declared, so the backslash is matched
        // literally: VSS\Writer matches, VSSData does not. ASCII letters match in either case.
        wxSQLite3ResultSet rows = configuration.GetDatabase().ExecuteQuery(
            "SELECT sets.guid, fsitems.folder FROM sets, fsitems WHERE sets.rowid = fsitems.set_id AND "
            "fsitems.folder LIKE 'VSS\\%' ORDER BY guid, folder");
        while (rows.NextRow())
            checksum += rows.GetAsString(0) + rows.GetAsString(1);
        return checksum;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to get VSS set checksum: %s", error.GetMessage());
        return wxString();
    }
}

namespace {

// An empty answer means the encoding could not be read; ApplyServerConfiguration then goes on
// without converting.
wxString QueryEncoding(ConfigDb& configuration)
{
    try {
        wxSQLite3ResultSet rows = configuration.GetDatabase().ExecuteQuery("PRAGMA encoding");
        return rows.NextRow() ? rows.GetAsString(0) : wxString();
    } catch (const wxSQLite3Exception&) {
        return wxString();
    }
}

// The folder below the Config folder from which a server configuration may
// name key files; only root may change what is in it.
wxString KeyFolder()
{
    const wxString config = GetConfigFolder();
    // The closing backslash is part of the result, so that a prefix comparison does not also match
    // a sibling folder such as keys2.
    return config.empty() ? wxString() : config + (config.EndsWith(L"\\") ? L"" : L"\\") + L"keys\\";
}

// The key file at the https address into a new temporary file; the
// candidate path, or empty (logged).
wxString DownloadKeyCandidate(const wxString& url, KeyDownloadFunction downloadKey)
{
    const wxURI uri(url);
    if (!uri.HasServer()) {
        LogError("Configuration's encryption key url does not include a server.");
        return wxString();
    }
    // Port 443 applies when the address names none and when the port does not read as a number.
    long port = 443;
    if (uri.HasPort() && !uri.GetPort().ToLong(&port))
        port = 443;
    // An address without a path asks for the root, "/".
    wxString requestTarget = uri.GetPath().empty() ? wxString(L"/") : uri.GetPath();
    if (uri.HasQuery())
        requestTarget += L"?" + uri.GetQuery();
    if (uri.HasFragment())
        requestTarget += L"#" + uri.GetFragment();
    const wxString path = MakeTempFileName();
    // CREATE_NEW fails when the name is already taken, so the download does not overwrite an
    // existing file.
    const HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                                     : CreateFileW(path.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return wxString();
    const std::int32_t result = downloadKey(uri.GetServer(), int(port), requestTarget, file);
    // The file was opened without sharing, so it must be closed before it can be deleted here or
    // opened for reading by InstallKeyFromCandidates.
    CloseHandle(file);
    if (result != 0) {
        LogError("Unable to download encryption key from %s: %d.", url, result);
        DeleteFileW(path.wc_str());
        return wxString();
    }
    return path;
}

// The expansion of a path pattern, kept to files directly in the key
// folder: the service reads and deletes no other file on a server's word.
wxArrayString LocalKeyCandidates(const wxString& pattern)
{
    wxArrayString candidates;
    const wxString folder = KeyFolder();
    // The folder is checked without its closing backslash, which Left cuts off. When the check
    // fails, the pattern is not expanded at all.
    if (folder.empty() || !IsProtectedFolder(folder.Left(folder.size() - 1).ToStdWstring())) {
        LogError("Key folder %s is missing or not protected; ignoring CKey* at %s.", folder, pattern);
        return candidates;
    }
    for (const wxString& path : ExpandLocalPaths(pattern)) {
        // Both sides are put in lower case because Windows file names ignore case.
        const bool inFolder = path.Lower().StartsWith(folder.Lower()) &&
                              path.find(L'\\', folder.size()) == wxString::npos && path.size() > folder.size() &&
                              path.Mid(folder.size()) != L"." && path.Mid(folder.size()) != L"..";
        if (inFolder)
            candidates.Add(path);
        else
            LogWarning("Ignoring CKey* outside the key folder: %s", path);
    }
    return candidates;
}

// Reads, unwraps and installs the first candidate that opens.
std::int32_t InstallKeyFromCandidates(const wxArrayString& candidates)
{
    // Only a candidate that does not exist passes the turn to the next one. Any other failure ends
    // the search, even if later candidates remain.
    for (const wxString& candidate : candidates) {
        // A link is opened itself rather than followed to its target. The backup flag lets a
        // folder open too, and the read below then fails on it.
        const HANDLE file = CreateFileW(candidate.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND)
                continue;
            LogError("Unable to open CKey*: %d", int(GetLastError()));
            return MergeResult::KeyNotObtained;
        }
        ByteBuffer wrapped;
        DWORD read = 0;
        // One read takes at most 1024 bytes; anything beyond that in the file is not looked at.
        const BOOL ok = ReadFile(file, wrapped.GetWriteBuf(1024), 1024, &read, nullptr);
        // The error code is saved at once, since CloseHandle may replace it.
        const DWORD readError = GetLastError();
        CloseHandle(file);
        if (!ok) {
            LogError("Unable to read from CKey*: %d", int(readError));
            return MergeResult::KeyNotObtained;
        }
        wrapped.UngetWriteBuf(read);
        ByteBuffer plaintext;
        if (!DecryptWithResourceKeys(wrapped, plaintext)) {
            LogError("Unable to decrypt CKey*.");
            return MergeResult::KeyNotObtained;
        }
        if (!DeleteFileW(candidate.wc_str())) {
            LogError("Unable to delete temporary CKey*: %d", int(GetLastError()));
            return MergeResult::KeyNotObtained;
        }
        // The key first: type 1 without a stored key would stop every backup.
        if (!SetUserKey(FoldUserKey(plaintext)) || !SetEncryptionType(1)) {
            LogError("Unable to store the encryption key.");
            return MergeResult::KeyNotObtained;
        }
        return MergeResult::Merged;
    }
    // Reached with an empty list, or when none of the candidates existed.
    LogError("Unable to find CKey*.");
    return MergeResult::KeyNotObtained;
}

// The key that the configuration names in userinfo.encryption_key_url:
// absent leaves everything, empty chooses the default key, an https
// address or a file of the key folder installs the user's key.
std::int32_t InstallServerEncryptionKey(ConfigDb& source, KeyDownloadFunction downloadKey)
{
    wxString url;
    bool forced = false;
    int type = kConfigParamText;
    // The text decides by its form: empty, a web address, or otherwise a local path pattern.
    if (!source.GetParam(L"userinfo.encryption_key_url", nullptr, nullptr, &url, forced, type))
        return MergeResult::Merged;
    if (url.empty()) {
        SetEncryptionType(0);
        return MergeResult::Merged;
    }
    if (url.StartsWith(L"http://")) {
        LogError("Configuration's encryption key url is not https: %s", url);
        return MergeResult::KeyNotObtained;
    }
    wxArrayString candidates;
    if (url.StartsWith(L"https://")) {
        const wxString downloaded = DownloadKeyCandidate(url, downloadKey);
        if (downloaded.empty())
            return MergeResult::KeyNotObtained;
        candidates.Add(downloaded);
        const std::int32_t result = InstallKeyFromCandidates(candidates);
        // On success the install has already deleted the download; after a failure it may still be
        // there and is removed here. Files from the key folder get no such cleanup.
        if (result != MergeResult::Merged)
            DeleteFileW(downloaded.wc_str());
        return result;
    }
    return InstallKeyFromCandidates(LocalKeyCandidates(url));
}

// Carries a value over in its own storage class, so an integer in the untyped params.value does
// not turn into text. Statement parameters count from 1, result columns from 0.
void BindColumn(wxSQLite3Statement& insert, int index, wxSQLite3ResultSet& rows, int column)
{
    switch (rows.GetColumnType(column)) {
    case WXSQLITE_INTEGER: insert.Bind(index, rows.GetInt64(column)); break;
    case WXSQLITE_FLOAT: insert.Bind(index, rows.GetDouble(column)); break;
    case WXSQLITE_BLOB: {
        wxMemoryBuffer bytes;
        rows.GetBlob(column, bytes);
        insert.Bind(index, bytes);
        break;
    }
    case WXSQLITE_NULL: insert.BindNull(index); break;
    default: insert.Bind(index, rows.GetString(column)); break;
    }
}

// A copy of the configuration at sourcePath in the target's text encoding:
// the known tables made anew and their rows copied value by value (the
// server's own schema text is never run).
bool ConvertConfigurationEncoding(const wxString& sourcePath, const wxString& convertedPath,
                                  const wxString& encoding)
{
    const char* pragma = encoding == L"UTF-8"      ? "PRAGMA encoding='UTF-8'"
                         : encoding == L"UTF-16le" ? "PRAGMA encoding='UTF-16le'"
                         : encoding == L"UTF-16be" ? "PRAGMA encoding='UTF-16be'"
                                                   : nullptr;
    // A file left by an earlier run would already have its encoding fixed, so the copy starts from
    // nothing.
    DeleteFileW(convertedPath.wc_str());
    try {
        if (!pragma)
            throw wxSQLite3Exception(WXSQLITE_ERROR, wxS("unknown encoding ") + encoding);
        wxSQLite3Database source;
        wxSQLite3Database converted;
        OpenDatabaseFile(source, sourcePath);
        OpenDatabaseFile(converted, convertedPath);
        // SQLite accepts a change of encoding only before the database has content, so this comes
        // before Create.
        converted.ExecuteUpdate(pragma);
        ConfigurationStore::Create(&converted, false);
        DatabaseTransaction transaction(converted);
        for (const ConfigTable& known : kConfigTables) {
            // The same column list serves the SELECT and the INSERT, so values keep their columns
            // even if the source declares them in another order. A source without one of these
            // columns fails the conversion.
            wxSQLite3ResultSet rows =
                source.ExecuteQuery(wxString::Format("SELECT %s FROM %s", known.columns, known.name));
            // One mark per column: a count of 3 gives "?, ?, ?".
            wxString placeholders = L"?";
            for (int column = 1; column < known.count; ++column)
                placeholders += L", ?";
            wxSQLite3Statement insert = converted.PrepareStatement(
                wxString::Format("INSERT INTO %s (%s) VALUES (%s)", known.name, known.columns, placeholders));
            while (rows.NextRow()) {
                for (int column = 0; column < known.count; ++column)
                    BindColumn(insert, column + 1, rows, column);
                insert.ExecuteUpdate();
                insert.Reset();
            }
        }
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to change the encoding of server configuration: %s", error.GetMessage());
        return false;
    }
}

// A missing parameter reads as false.
bool ReadBool(ConfigDb& configuration, const wxString& name)
{
    bool value = false;
    return configuration.GetParamBool(name, value) && value;
}

// Steps after the open, version and encoding checks.
std::int32_t MergeOpened(ConfigDb& source, ConfigDb& target, bool force, bool targetIsDefault,
                         KeyDownloadFunction downloadKey)
{
    // The key comes first: if it cannot be obtained, the method returns before any table of the
    // target has been changed.
    if (targetIsDefault && (force || GetEncryptionType() == 2)) {
        const std::int32_t keyResult = InstallServerEncryptionKey(source, downloadKey);
        if (keyResult != MergeResult::Merged)
            return keyResult;
    }
    ApplyConfigParams(source, &target, false, false);
    SetLastScheduledBackup(wxDateTime(time_t(0)));

    bool copied = true;
    bool changed = false;
    if (force || ReadBool(source, L"options.forcefs") || ReadBool(target, L"options.forcefs")) {
        // The call stands before copied so that it runs whatever happened earlier; the other way
        // round, one failed step would skip the remaining ones. A single failure still leaves
        // copied false to the end.
        copied = CopyServerFilesystem(source, target) && copied;
        if (targetIsDefault)
            SetFsScan(true);
        changed = true;
    }
    // Taken before the sets change, for the comparison below; for a target other than conf.dat it
    // stays empty and no VSS scan is requested.
    const wxString vssChecksum = IsConfFile(target) ? ComputeVssSetChecksum(target) : wxString();
    if (force || ReadBool(source, L"options.forcesets") || ReadBool(target, L"options.forcesets")) {
        copied = CopyServerSets(source, target) && copied;
        if (targetIsDefault)
            SetSetScan(true);
        changed = true;
    } else {
        // The merge requests its scan and records the time itself, so changed is not set in this
        // branch.
        copied = MergeForcedSets(source, target) && copied;
    }
    // An empty first text, meaning no VSS items or a failed query, requests nothing. If only the
    // second query fails, the texts differ and the scan is requested.
    if (!vssChecksum.empty() && ComputeVssSetChecksum(target) != vssChecksum)
        SetVssScan(true);
    // The parameters are replaced last because the target's own options.forcefs and
    // options.forcesets are read above and would be gone afterwards.
    copied = CopyServerParams(source, target) && copied;
    if (changed && targetIsDefault)
        SetLocalConfigMTime(wxDateTime::Now());
    if (!copied) {
        // The next configuration request downloads again and retries.
        SetConfigMTime(wxDateTime());
        return MergeResult::CopyFailed;
    }
    return MergeResult::Merged;
}

} // namespace

std::int32_t ApplyServerConfiguration(const wxString& sourcePath, const wxString& targetPath, bool force,
                                      KeyDownloadFunction downloadKey)
{
    // Declared outside the block, which closes both files at its end: the conversion needs the
    // encoding, but reads the source through a connection of its own.
    wxString targetEncoding;
    {
        ConfigDb source(sourcePath);
        ConfigDb target(targetPath);
        // An empty path is how ConfigDb shows here that the file could not be used.
        if (source.GetPath().empty()) {
            LogError("Unable to apply configuration settings - invalid server configuration.");
            return MergeResult::SourceUnusable;
        }
        if (target.GetPath().empty()) {
            LogError("Unable to apply configuration settings - local configuration is corrupt.");
            return MergeResult::TargetUnusable;
        }
        if (target.IsReadOnly()) {
            LogError("Unable to apply configuration settings - local configuration is of a newer layout.");
            return MergeResult::TargetUnusable;
        }
        int version = 0;
        // A source without the version parameter passes, as do versions up to 1; version 2 is
        // refused.
        if (source.GetParamInt(L"state.config_version", version) && version > 1) {
            LogError("Downloaded server configuration cannot be applied to this client install; forcing client "
                     "upgrade.");
            return MergeResult::UpgradeRequired;
        }
        const wxString sourceEncoding = QueryEncoding(source);
        targetEncoding = QueryEncoding(target);
        // An empty targetPath stands for the default configuration, and only then does MergeOpened
        // install keys and request the scans for replaced tables.
        if (sourceEncoding.empty() || targetEncoding.empty() || sourceEncoding == targetEncoding)
            return MergeOpened(source, target, force, targetPath.empty(), downloadKey);
    }
    const wxString convertedPath = sourcePath + L"_encoding";
    std::int32_t result = MergeResult::SourceUnusable;
    // The call repeats all checks on the converted copy. As the copy has the target's encoding,
    // the second pass goes straight to MergeOpened and does not convert again.
    if (ConvertConfigurationEncoding(sourcePath, convertedPath, targetEncoding))
        result = ApplyServerConfiguration(convertedPath, targetPath, force, downloadKey);
    // The copy is deleted whatever the result; the inner call has closed it by then. If the
    // conversion failed, result is still SourceUnusable.
    DeleteFileW(convertedPath.wc_str());
    return result;
}
