/*
 * Loads the backup sets, their exclusions and the file-system selection from the configuration
 * file, and creates that file when it is new or unusable. LoadFile opens and upgrades it, reads
 * the tables in one transaction into local objects and moves these into the store only at the end.
 * ConfigurationReader decides what a failing step means: confirmed damage ends that step, another
 * failure ends the load. The constructor acts on the outcome: after a failed load it leaves the
 * file alone, otherwise it calls Recreate and loads once more.
 */
#include "stores/config/configuration_store.h"

#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/paths/path_patterns.h"
#include "runtime/paths/user_hives.h"
#include "runtime/settings/option_keys.h"
#include "runtime/shares/stored_network_shares.h"
#include "runtime/system/volume_map.h"
#include "stores/config/rule_text.h"
#include "stores/database/database_damage.h"
#include "stores/database/database_transaction.h"
#include "stores/selection/selection_state.h"

#include <optional>
#include <utility>

namespace {

constexpr int kConfFileIndex = 0;

// Keeps the users' hives loaded while set folders are expanded.
class LoadedUserHives {
public:
    LoadedUserHives() { LoadUserRegistryHives(); }
    ~LoadedUserHives() { UnloadUserRegistryHives(); }
    LoadedUserHives(const LoadedUserHives&) = delete;
    LoadedUserHives& operator=(const LoadedUserHives&) = delete;
};

// Runs the steps of a load. A step's failure is logged in the step's
// words; confirmed damage ends only that step, so that what still reads is
// loaded, and any other failure fails the load.
class ConfigurationReader {
public:
    ConfigurationReader(wxSQLite3Database& database, int busyTimeoutMs)
        : database(database), busyTimeoutMs(busyTimeoutMs)
    {
    }

    // True when the step ran to its end.
    template <typename Step>
    bool Run(const wxString& failure, Step step)
    {
        try {
            step();
            return true;
        } catch (const wxSQLite3Exception& error) {
            LogError("%s: %s", failure, error.GetMessage());
            if (!IsDatabaseUnusable(error.GetErrorCode()))
                throw;
            // The file is checked once; a read error is no damage.
            if (!damage)
                damage = ConfirmDatabaseDamage(database, busyTimeoutMs);
            // The verdict stays in damage: once it is Confirmed, later steps that fail the same
            // way return false without another check of the file. With a different verdict the
            // exception goes on to LoadFile, which gives up the load.
            if (*damage != DatabaseDamage::Confirmed)
                throw;
            return false;
        }
    }

    // An empty optional is unequal to Confirmed, so a load in which no step failed reports no
    // damage.
    bool FoundDamage() const { return damage == DatabaseDamage::Confirmed; }

private:
    wxSQLite3Database& database;
    const int busyTimeoutMs;
    std::optional<DatabaseDamage> damage;
};

std::optional<std::int64_t> ReadRuleDate(wxSQLite3ResultSet& row, int column)
{
    if (row.IsNull(column))
        return std::nullopt;
    return ParseRuleDate(row.GetString(column));
}

// False for a row no rule can be made of (an unknown type or date operator).
bool ReadRule(wxSQLite3ResultSet& row, BackupSetRule& rule)
{
    // The column numbers here and below are positions in the SELECT of ruleQuery in LoadSets; the
    // two must change together.
    const bool include = row.GetInt(0) != 0;
    const int type = row.GetInt(1);
    const int op = row.GetInt(2);
    const wxString list = row.GetString(3);
    const std::int32_t group = row.GetInt(7);
    // A type without a case leaves the switch and reaches the last return, so LoadRules drops that
    // row and goes on with the next.
    switch (static_cast<RuleType>(type)) {
    case RuleType::Extension:
        rule.InitExtensionRule(ParseExtensionList(list), group, include);
        return true;
    case RuleType::Size:
        // A NULL size reads as 0.
        rule.InitSizeRule(static_cast<RuleOperator>(op), row.GetInt64(4, 0).GetValue(), group, include);
        return true;
    case RuleType::Modified:
    case RuleType::Created:
        // Operators 0 to 2 take the start date alone, Between takes both dates, and another
        // operator makes the row unusable.
        if (op >= 0 && op <= 2) {
            rule.InitDateRule(static_cast<RuleType>(type), static_cast<RuleOperator>(op), ReadRuleDate(row, 5), group,
                              include);
            return true;
        }
        if (op == static_cast<int>(RuleOperator::Between)) {
            rule.InitDateRangeRule(include, ReadRuleDate(row, 5), ReadRuleDate(row, 6), group,
                                   static_cast<RuleType>(type));
            return true;
        }
        return false;
    case RuleType::FileName:
    case RuleType::FolderName:
        // The extensions column holds a quoted list of names for these two types, not a list of
        // extensions.
        rule.InitListRule(static_cast<RuleType>(type), static_cast<std::uint32_t>(op), ParseQuotedList(list), group,
                          include);
        return true;
    }
    return false;
}

// Appends the set's rules as they read.
void LoadRules(wxSQLite3Statement& query, std::int64_t setId, BackupSetRuleArray& rules)
{
    // The statement is shared by all sets, and an error may have left the previous set's run open,
    // so it is reset before the new id is bound.
    query.Reset();
    query.Bind(1, wxLongLong(setId));
    wxSQLite3ResultSet rows = query.ExecuteQuery();
    while (rows.NextRow()) {
        BackupSetRule rule;
        // Rules are appended one by one, so those read before an error remain and LoadSets can
        // still use them when the file is damaged.
        if (ReadRule(rows, rule))
            rules.push_back(std::move(rule));
    }
}

// The set's folder items as they read: shadow-copy items as stored, other
// folders expanded into local paths.
void LoadFolderItems(wxSQLite3Statement& query, std::int64_t setId, const NetworkShareSet& shares,
                     PathEntryList& folders, PathEntryList& vssItems)
{
    query.Reset();
    query.Bind(1, wxLongLong(setId));
    wxSQLite3ResultSet rows = query.ExecuteQuery();
    while (rows.NextRow()) {
        const int state = rows.GetInt(0) != 0 ? SelectionState::FullyMarked : SelectionState::Unmarked;
        const wxString folder = rows.GetString(1);
        if (folder.StartsWith(wxS("VSS\\"))) {
            vssItems.push_back(PathEntry{folder, state});
            continue;
        }
        // Every path that the expansion returns takes the state of the stored item; an empty
        // result adds nothing.
        for (const wxString& path : ExpandLocalPaths(folder, &shares))
            folders.push_back(PathEntry{path, state});
    }
}

void LoadSets(ConfigurationReader& reader, wxSQLite3Database& database, const NetworkShareSet& shares,
              BackupSetList& list)
{
    // Declared outside the step because the loop below goes on using them after the step has
    // ended.
    wxSQLite3ResultSet rows;
    wxSQLite3Statement ruleQuery;
    wxSQLite3Statement folderQuery;
    bool more = reader.Run(wxS("Failed to locate backup sets"), [&] {
        rows = database.ExecuteQuery("SELECT rowid,guid,name,user,selected,excluded,force_rules,force_selection "
                                     "FROM sets ORDER BY excluded,name");
        ruleQuery = database.PrepareStatement(
            "SELECT include,type,operator,extensions,size,start_date,end_date,and_op_group FROM rules WHERE set_id=? "
            "ORDER BY id");
        folderQuery = database.PrepareStatement("SELECT include,folder FROM fsitems WHERE set_id=? ORDER BY rowid");
    });
    while (more) {
        // When NextRow fails on a damaged file, more keeps its old value of true. The result of
        // Run is therefore tested too; otherwise the loop would go on without a row.
        if (!reader.Run(wxS("Failed to locate backup sets"), [&] { more = rows.NextRow(); }) || !more)
            break;
        // The rowid is the number that set_id refers to in rules and fsitems, so it selects the
        // rows of both queries below.
        const std::int64_t setId = rows.GetInt64(0, 0).GetValue();
        const wxString name = rows.GetString(2);
        BackupSetRuleArray rules;
        // The result of Run is not looked at: on a damaged file the set stays in the list with the
        // rules that were read, and its folders are still tried.
        reader.Run(wxString::Format("Failed to load rules for set \"%s\"", name),
                   [&] { LoadRules(ruleQuery, setId, rules); });
        PathEntryList folders;
        PathEntryList vssItems;
        reader.Run(wxString::Format("Failed to load folders for set \"%s\"", name),
                   [&] { LoadFolderItems(folderQuery, setId, shares, folders, vssItems); });
        list.sets.emplace_back(rows.GetString(1), name, rules, PathSelectionTree::FromEntries(folders),
                               PathSelectionTree::FromEntries(vssItems), rows.GetInt(3) != 0, rows.GetInt(4) != 0,
                               rows.GetInt(5) != 0, rows.GetInt(6) != 0, rows.GetInt(7) != 0, setId);
    }
    // The exclusions are read even when damage broke off the loop over the sets.
    reader.Run(wxS("Failed to find set exclusions"), [&] {
        wxSQLite3ResultSet files = database.ExecuteQuery("SELECT file FROM exclusions");
        while (files.NextRow())
            list.exclusions.insert(files.GetString(0));
    });
}

// Every local drive and stored share is listed unmarked under a root that
// reads "everything marked", so that only what the table marks is selected.
void LoadFilesystem(ConfigurationReader& reader, wxSQLite3Database& database, const NetworkShareSet& shares,
                    PathSelectionTree& tree)
{
    tree.SetPathState(wxString(), SelectionState::MarkedByEveryChild);
    for (const wxString& root : GetVolumeRoots()) {
        // A drive root such as "C:\" has three characters; longer volume roots are left out.
        if (root.length() > 3)
            continue;
        tree.SetPathState(root, SelectionState::MarkedByEveryChild);
        tree.SetPathState(root, SelectionState::Unmarked);
    }
    for (const wxString& share : shares) {
        tree.SetPathState(share, SelectionState::MarkedByEveryChild);
        tree.SetPathState(share, SelectionState::Unmarked);
    }
    // The rows are applied after the defaults above so that they override them; a NULL state reads
    // as Unmarked.
    reader.Run(wxS("Failed to load filesystem settings"), [&] {
        wxSQLite3ResultSet rows = database.ExecuteQuery("SELECT state,folder FROM filesystem");
        while (rows.NextRow())
            tree.SetPathState(rows.GetString(1), rows.GetInt(0, SelectionState::Unmarked));
    });
}

// Copies the parameters that still read from the configuration kept at
// keptPath into the new one, in one transaction; a failure is logged and
// leaves the new file without them.
void CopyKeptParams(wxSQLite3Database& database, const wxString& keptPath)
{
    try {
        wxSQLite3Statement attach = database.PrepareStatement("ATTACH ? AS kept");
        // Binding the file name spares any quoting of characters in the path.
        attach.Bind(1, GetDatabaseFileName(keptPath));
        attach.ExecuteUpdate();
        attach.Finalize();
        // The inner block ends the transaction before DETACH, which SQLite refuses inside one. Its
        // own catch lets DETACH run after a failed copy too.
        try {
            DatabaseTransaction transaction(database);
            database.ExecuteUpdate(
                "INSERT INTO params (name, value, forced) SELECT name, value, forced FROM kept.params");
            transaction.Commit();
        } catch (const wxSQLite3Exception& error) {
            LogError("The parameters of the unusable configuration are not copied: %s", error.GetMessage());
        }
        database.ExecuteUpdate("DETACH kept");
    } catch (const wxSQLite3Exception& error) {
        LogError("The parameters of the unusable configuration are not copied: %s", error.GetMessage());
    }
}

} // namespace

ConfigurationStore::ConfigurationStore(int busyTimeoutMs) : busyTimeoutMs(busyTimeoutMs)
{
    const FileState state = LoadFile();
    if (state == FileState::Current)
        return;
    if (state == FileState::Failed) {
        LogError("Failed to open ConfigurationStore; conf.dat is left as it is");
        return;
    }
    if (state == FileState::Unusable)
        LogError("Failed to open ConfigurationStore");
    // Recreate only writes the file; the second LoadFile fills the store. There is no third
    // attempt, so a file that still does not load cannot cause a loop.
    if (Recreate(state) && LoadFile() == FileState::Current)
        return;
    LogError("Failed to open ConfigurationStore again");
}

// Unlike the constructor, this does not go on to Recreate. After false the store keeps what it
// held before, because LoadFile assigns the members last.
bool ConfigurationStore::Load()
{
    return LoadFile() == FileState::Current;
}

ConfigurationStore::FileState ConfigurationStore::LoadFile()
{
    // Declared first, so it is destroyed last: the hives stay loaded while the folders are
    // expanded and are released on every way out.
    LoadedUserHives hives;
    wxSQLite3Database database;
    const wxString path = GetConfigFilePath(kConfFileIndex);
    try {
        OpenConfigFile(database, path, busyTimeoutMs);
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to open the configuration %s: %s", path, error.GetMessage());
        return FileState::Failed;
    }
    // The upgrade comes before the reading because the queries in LoadSets name columns of the
    // current layout.
    const FileState state = UpgradeFile(database, busyTimeoutMs);
    if (state != FileState::Current && state != FileState::Newer) {
        if (state == FileState::Unusable)
            LogError("Missing tables in configuration");
        return state;
    }

    NetworkShareSet shares;
    NetworkShareCredentials credentials;
    ListStoredNetworkShares(shares, credentials);
    // The tables are read into locals so that a failure halfway leaves the store's sets and
    // selection untouched.
    BackupSetList newSets;
    PathSelectionTree newFilesystem;
    ConfigurationReader reader(database, busyTimeoutMs);
    try {
        // One read transaction: every table is read as one state of the file.
        DatabaseTransaction snapshot(database);
        LoadSets(reader, database, shares, newSets);
        LoadFilesystem(reader, database, shares, newFilesystem);
        // Nothing was written: after damage, which SQLite refuses to
        // commit, the guard ends the reading with a rollback.
        if (!reader.FoundDamage())
            snapshot.Commit();
    } catch (const wxSQLite3Exception& error) {
        // Logged by its step. A store with part of the configuration would
        // save that part over the whole; the load fails instead.
        return FileState::Failed;
    }
    if (reader.FoundDamage())
        LogError("The configuration %s is damaged; what still reads is loaded, and the file is set aside at the "
                 "next save",
                 path);
    sets = std::move(newSets);
    filesystem = std::move(newFilesystem);
    loaded = true;
    // A newer layout is loaded like a current one and also reported as Current; only this flag
    // tells them apart afterwards.
    readOnly = state == FileState::Newer;
    damaged = reader.FoundDamage();
    return FileState::Current;
}

bool ConfigurationStore::Recreate(FileState state)
{
    const wxString path = GetConfigFilePath(kConfFileIndex);
    wxString keptPath;
    // The unusable file must be out of the way before a new one is created under its name. An
    // empty path means that it could not be moved, so nothing is created. For a new file keptPath
    // stays empty, which skips the copying below.
    if (state == FileState::Unusable && (keptPath = SetDatabaseFileAside(path)).empty())
        return false;
    if (state == FileState::New)
        LogMessage("Creating the configuration in %s", path);
    try {
        wxSQLite3Database database;
        OpenConfigFile(database, path, busyTimeoutMs);
        // One transaction for all the tables: an exception in Create leaves no half-made layout
        // behind.
        DatabaseTransaction transaction(database);
        Create(&database, false);
        transaction.Commit();
        // The copy waits for the commit because it needs the new params table and starts a
        // transaction of its own. It logs its own failures, so the new file counts as created even
        // without the old parameters.
        if (!keptPath.empty())
            CopyKeptParams(database, keptPath);
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to create the configuration tables: %s", error.GetMessage());
        return false;
    }
}
