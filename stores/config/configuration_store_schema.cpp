// The schema of conf.dat: creation, upgrade of older layouts, validation.

#include "stores/config/configuration_store.h"

#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/text/guid_text.h"
#include "stores/config/config_tables.h"
#include "stores/database/database_damage.h"
#include "stores/database/database_transaction.h"

namespace {

constexpr int kConfFileIndex = 0;

// The creating statements are stored in sqlite_master as written; the
// upgrade searches that text.
constexpr const char* kCreateSets =
    "CREATE TABLE sets (\nguid TEXT NOT NULL,\nname TEXT NOT NULL,\nuser INTEGER DEFAULT 0,\n"
    "selected INTEGER DEFAULT 0,\nexcluded INTEGER DEFAULT 0,\nforce_rules INTEGER DEFAULT 0,\n"
    "force_selection INTEGER DEFAULT 0\n)";
// set_id holds the row id of a row in sets. No foreign key is declared, so code that deletes a set
// must also delete its rows here and in rules; otherwise they would belong to a later set that
// gets the same row id.
constexpr const char* kCreateFsitems =
    "CREATE TABLE fsitems (\nset_id INTEGER NOT NULL,\ninclude INTEGER NOT NULL,\nfolder TEXT NOT NULL\n)";
constexpr const char* kCreateFsitemsIndex = "CREATE INDEX fsitems_set_idx ON fsitems(set_id)";
// A save writes start_date and end_date as NULL or as the text of FormatRuleDate. The INTEGER
// affinity leaves such text alone: "2020-01-31 08:00:00" is no well-formed number, so SQLite
// stores it as text.
constexpr const char* kCreateRules =
    "CREATE TABLE rules (id INTEGER PRIMARY KEY,\nset_id INTEGER NOT NULL,\ninclude INTEGER NOT NULL,\n"
    "type INTEGER NOT NULL,\noperator INTEGER DEFAULT 0,\nextensions TEXT DEFAULT '',\nsize INTEGER DEFAULT 0,\n"
    "start_date INTEGER DEFAULT 0,\nend_date INTEGER DEFAULT 0,\nand_op_group INTEGER NOT NULL DEFAULT 0\n)";
constexpr const char* kCreateRulesIndex = "CREATE INDEX rules_set_idx ON rules(set_id)";
constexpr const char* kCreateExclusions = "CREATE TABLE exclusions (\nfile TEXT NOT NULL\n)";
constexpr const char* kCreateFilesystem = "CREATE TABLE filesystem (\nstate INTEGER NOT NULL,\nfolder TEXT NOT NULL\n)";
// value has no declared type, so SQLite stores what is bound without converting it: an integer
// stays an integer and the text "12" stays text. The primary key rejects a second row of the same
// name.
constexpr const char* kCreateParams =
    "CREATE TABLE params (\nname  TEXT     NOT NULL PRIMARY KEY,\nvalue          NOT NULL,\nforced INTEGER NOT NULL\n)";

// Dropping with IF EXISTS rather than ignoring every error: a busy or
// failing file must fail the creation, not leave a table half replaced.
void ReplaceTable(wxSQLite3Database& database, const char* table, const char* create, const char* index = nullptr)
{
    // Dropping a table drops its indexes too, so the index can be created again under its old
    // name.
    database.ExecuteUpdate(wxString::Format("DROP TABLE IF EXISTS %s", table));
    database.ExecuteUpdate(create);
    if (index)
        database.ExecuteUpdate(index);
}

// Yields the table's creating statement, or an empty string when there is no such table. ALTER
// TABLE ADD COLUMN also extends the stored text, so a later upgrade finds the new column there and
// changes nothing.
wxString TableSql(wxSQLite3Database& database, const char* table)
{
    wxSQLite3Statement query = database.PrepareStatement("SELECT sql FROM sqlite_master WHERE type='table' AND name=?");
    query.Bind(1, table);
    wxSQLite3ResultSet row = query.ExecuteQuery();
    return row.NextRow() ? row.GetString(0) : wxString();
}

// A file without any table, or with only an empty params table (what
// ConfigDb leaves in a new file), holds nothing worth keeping.
bool HoldsAnything(wxSQLite3Database& database)
{
    // Another table counts even when it has no rows: a file with just an empty sets table is
    // Unusable, one with just an empty params table is New.
    if (database.ExecuteScalar("SELECT count(*) FROM sqlite_master WHERE type='table' AND name<>'params'") > 0)
        return true;
    return DatabaseTableExists(database, wxS("params")) && database.ExecuteScalar("SELECT count(*) FROM params") > 0;
}

} // namespace

void ConfigurationStore::wxSQLite3NewGuidFunction::Execute(wxSQLite3FunctionContext& context)
{
    context.SetResult(CreateGuidString());
}

void ConfigurationStore::OpenConfigFile(wxSQLite3Database& database, const wxString& path, int busyTimeoutMs)
{
    // One function object serves every connection; it keeps no state.
    static wxSQLite3NewGuidFunction newGuid;
    // SQL functions belong to one connection, so NewGuid is registered each time a file is opened
    // here; AddSetGuids fails on a connection without it.
    OpenDatabaseFile(database, path, busyTimeoutMs, DatabaseEncoding::Utf8);
    if (!database.CreateFunction(wxS("NewGuid"), 0, newGuid))
        throw wxSQLite3Exception(WXSQLITE_ERROR, wxS("cannot register NewGuid"));
}

void ConfigurationStore::Create(wxSQLite3Database* database, bool setsOnly)
{
    // Without a database the method calls itself on the opened conf.dat, inside a transaction.
    // With one it starts no transaction, so a caller that needs all tables replaced or none must
    // hold one.
    if (!database) {
        wxSQLite3Database file;
        OpenConfigFile(file, GetConfigFilePath(kConfFileIndex));
        DatabaseTransaction transaction(file);
        Create(&file, setsOnly);
        transaction.Commit();
        return;
    }
    ReplaceTable(*database, "sets", kCreateSets);
    ReplaceTable(*database, "fsitems", kCreateFsitems, kCreateFsitemsIndex);
    // AddSetGuids relies on this stop: the rules, exclusions, filesystem and params of the old
    // file stay as they are.
    if (setsOnly)
        return;
    ReplaceTable(*database, "rules", kCreateRules, kCreateRulesIndex);
    ReplaceTable(*database, "exclusions", kCreateExclusions);
    ReplaceTable(*database, "filesystem", kCreateFilesystem);
    ReplaceTable(*database, "params", kCreateParams);
}

void ConfigurationStore::AddSetGuids(wxSQLite3Database& database)
{
    database.ExecuteUpdate("CREATE TEMPORARY TABLE sets_temp (\n  name TEXT NOT NULL,\n  user INTEGER DEFAULT 0,\n"
                           "  selected INTEGER DEFAULT 0\n)");
    database.ExecuteUpdate("CREATE TEMPORARY TABLE fsitems_temp (\n  set_id INTEGER NOT NULL,\n"
                           "  include INTEGER NOT NULL,\n  folder TEXT NOT NULL\n)");
    // The old id becomes the row id of the temporary table and then of the new sets table. A set
    // with id 7 ends as row 7, so its rules and folder items still find it by set_id 7.
    database.ExecuteUpdate("INSERT INTO sets_temp (rowid, name, user, selected) SELECT id, name, user, selected FROM sets");
    database.ExecuteUpdate("INSERT INTO fsitems_temp (set_id, include, folder) SELECT set_id, include, folder FROM fsitems");
    // Both tables must be copied out by now, because this drops them.
    Create(&database, true);
    database.ExecuteUpdate(
        "INSERT INTO sets (rowid, guid, name, user, selected, excluded, force_rules, force_selection)\n"
        "SELECT rowid, NewGuid(), name, user, selected, 0, 0, 0 FROM sets_temp");
    database.ExecuteUpdate("INSERT INTO fsitems (set_id, include, folder) SELECT set_id, include, folder FROM fsitems_temp");
    // Temporary tables live as long as the connection; left behind, they would make a second run
    // on it fail at CREATE.
    database.ExecuteUpdate("DROP TABLE sets_temp");
    database.ExecuteUpdate("DROP TABLE fsitems_temp");
}

ConfigurationStore::FileState ConfigurationStore::StateOfError(const wxSQLite3Exception& error,
                                                                wxSQLite3Database& database, int busyTimeoutMs)
{
    // Failed is the cautious answer: only an error code that points to damage leads to the second
    // check, and only a confirmed result yields Unusable, the state that lets a save set the file
    // aside.
    if (!IsDatabaseUnusable(error.GetErrorCode()))
        return FileState::Failed;
    return ConfirmDatabaseDamage(database, busyTimeoutMs) == DatabaseDamage::Confirmed ? FileState::Unusable
                                                                                         : FileState::Failed;
}

wxString ConfigurationStore::DescribeNewerLayout(wxSQLite3Database& database)
{
    if (const int version = GetNewerSchemaVersion(database))
        return wxString::Format("schema version %d", version);
    for (const ConfigTable& table : kConfigTables) {
        // table_info yields no rows for a missing table, so an absent table does not make the
        // layout newer. Column 1 of its result is the column name.
        wxSQLite3ResultSet columns = database.ExecuteQuery(wxString::Format("PRAGMA table_info(%s)", table.name));
        while (columns.NextRow()) {
            const wxString column = columns.GetString(1);
            if (!IsKnownConfigColumn(table.name, column))
                return wxString::Format("column %s.%s", table.name, column);
        }
    }
    return wxString();
}

ConfigurationStore::FileState ConfigurationStore::UpgradeFile(wxSQLite3Database& database, int busyTimeoutMs)
{
    try {
        // Checks and changes in one transaction: an upgrade that fails half
        // way (the old sets are copied out, dropped and copied back) rolls
        // back whole instead of losing the sets.
        DatabaseTransaction transaction(database);
        // This check comes before the others because a newer layout may lack one of the tables
        // looked for below and would then be taken for an unusable file.
        const wxString newer = DescribeNewerLayout(database);
        if (!newer.empty()) {
            LogError("The configuration is of a newer layout (%s); it is read only", newer);
            return FileState::Newer;
        }
        if (!FindMissingTable(database, {L"sets", L"fsitems", L"rules", L"exclusions", L"filesystem", L"params"})
                 .empty())
            return HoldsAnything(database) ? FileState::Unusable : FileState::New;
        if (!TableSql(database, "rules").Contains(wxS("and_op_group")))
            database.ExecuteUpdate("ALTER TABLE rules ADD COLUMN and_op_group INTEGER NOT NULL DEFAULT 0");
        if (!TableSql(database, "sets").Contains(wxS("guid")))
            AddSetGuids(database);
        transaction.Commit();
        return FileState::Current;
    } catch (const wxSQLite3Exception& error) {
        LogError("Invalid config database: %s", error.GetMessage());
        // Leaving the try block has already destroyed the transaction, so the damage check runs
        // with it closed.
        return StateOfError(error, database, busyTimeoutMs);
    }
}

bool ConfigurationStore::Upgrade(wxSQLite3Database& database)
{
    const FileState state = UpgradeFile(database, kDatabaseBusyTimeout);
    return state == FileState::Current || state == FileState::Newer;
}

bool ConfigurationStore::Validate(const wxString& path, int busyTimeoutMs)
{
    try {
        wxSQLite3Database database;
        OpenConfigFile(database, path, busyTimeoutMs);
        // Validating can change the file: an older layout is upgraded in place before the answer
        // is given.
        const FileState state = UpgradeFile(database, busyTimeoutMs);
        return state == FileState::Current || state == FileState::Newer;
    } catch (const wxSQLite3Exception& error) {
        LogError("Invalid config db %s: %s", path, error.GetMessage());
        return false;
    }
}
