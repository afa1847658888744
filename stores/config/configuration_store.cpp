#include "stores/config/configuration_store.h"

#include "platform/files/files.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/paths/path_patterns.h"
#include "runtime/paths/user_hives.h"
#include "runtime/settings/option_keys.h"
#include "runtime/shares/stored_network_shares.h"
#include "runtime/system/volume_map.h"
#include "stores/config/rule_text.h"
#include "stores/database/database_transaction.h"

#include <wx/datetime.h>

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

// Runs one step of the load, logging its failure in the step's words
// before the load fails with it.
template <typename Step>
void RunLoadStep(const wxString& failure, Step step)
{
    try {
        step();
    } catch (const wxSQLite3Exception& error) {
        LogError("%s: %s", failure, error.GetMessage());
        throw;
    }
}

std::optional<std::int64_t> ReadRuleDate(wxSQLite3ResultSet& row, int column)
{
    if (row.IsNull(column))
        return std::nullopt;
    return ParseRuleDate(row.GetString(column));
}

// False for a row no rule can be made of (an unknown type or date operator).
bool ReadRule(wxSQLite3ResultSet& row, BackupSetRule& rule)
{
    const bool include = row.GetInt(0) != 0;
    const int type = row.GetInt(1);
    const int op = row.GetInt(2);
    const wxString list = row.GetString(3);
    const std::int32_t group = row.GetInt(7);
    switch (static_cast<RuleType>(type)) {
    case RuleType::Extension:
        rule.InitExtensionRule(ParseExtensionList(list), group, include);
        return true;
    case RuleType::Size:
        rule.InitSizeRule(static_cast<RuleOperator>(op), row.GetInt64(4, 0).GetValue(), group, include);
        return true;
    case RuleType::Modified:
    case RuleType::Created:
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
        rule.InitListRule(static_cast<RuleType>(type), static_cast<std::uint32_t>(op), ParseQuotedList(list), group,
                          include);
        return true;
    }
    return false;
}

BackupSetRuleArray LoadRules(wxSQLite3Statement& query, std::int64_t setId)
{
    BackupSetRuleArray rules;
    query.Reset();
    query.Bind(1, wxLongLong(setId));
    wxSQLite3ResultSet rows = query.ExecuteQuery();
    while (rows.NextRow()) {
        BackupSetRule rule;
        if (ReadRule(rows, rule))
            rules.push_back(std::move(rule));
    }
    return rules;
}

// The set's folder items: shadow-copy items as stored, other folders
// expanded into local paths.
void LoadFolderItems(wxSQLite3Statement& query, std::int64_t setId, const NetworkShareSet& shares,
                     PathEntryList& folders, PathEntryList& vssItems)
{
    query.Reset();
    query.Bind(1, wxLongLong(setId));
    wxSQLite3ResultSet rows = query.ExecuteQuery();
    while (rows.NextRow()) {
        const int state = rows.GetInt(0) != 0 ? 7 : 0;
        const wxString folder = rows.GetString(1);
        if (folder.StartsWith(wxS("VSS\\"))) {
            vssItems.push_back(PathEntry{folder, state});
            continue;
        }
        for (const wxString& path : ExpandLocalPaths(folder, &shares))
            folders.push_back(PathEntry{path, state});
    }
}

void LoadSets(wxSQLite3Database& database, const NetworkShareSet& shares, BackupSetList& list)
{
    wxSQLite3ResultSet rows;
    RunLoadStep(wxS("Failed to locate backup sets"), [&] {
        rows = database.ExecuteQuery("SELECT rowid,guid,name,user,selected,excluded,force_rules,force_selection "
                                     "FROM sets ORDER BY excluded,name");
    });
    wxSQLite3Statement ruleQuery = database.PrepareStatement(
        "SELECT include,type,operator,extensions,size,start_date,end_date,and_op_group FROM rules WHERE set_id=? "
        "ORDER BY id");
    wxSQLite3Statement folderQuery =
        database.PrepareStatement("SELECT include,folder FROM fsitems WHERE set_id=? ORDER BY rowid");
    while (true) {
        bool more = false;
        RunLoadStep(wxS("Failed to locate backup sets"), [&] { more = rows.NextRow(); });
        if (!more)
            break;
        const std::int64_t setId = rows.GetInt64(0, 0).GetValue();
        const wxString name = rows.GetString(2);
        BackupSetRuleArray rules;
        RunLoadStep(wxString::Format("Failed to load rules for set \"%s\"", name),
                    [&] { rules = LoadRules(ruleQuery, setId); });
        PathEntryList folders;
        PathEntryList vssItems;
        RunLoadStep(wxString::Format("Failed to load folders for set \"%s\"", name),
                    [&] { LoadFolderItems(folderQuery, setId, shares, folders, vssItems); });
        list.sets.emplace_back(rows.GetString(1), name, rules, PathSelectionTree::FromEntries(folders),
                               PathSelectionTree::FromEntries(vssItems), rows.GetInt(3) != 0, rows.GetInt(4) != 0,
                               rows.GetInt(5) != 0, rows.GetInt(6) != 0, rows.GetInt(7) != 0, setId);
    }
    RunLoadStep(wxS("Failed to find set exclusions"), [&] {
        wxSQLite3ResultSet files = database.ExecuteQuery("SELECT file FROM exclusions");
        while (files.NextRow())
            list.exclusions.insert(files.GetString(0));
    });
}

// Every local drive and stored share is listed unmarked under a root that
// reads "everything marked", so that only what the table marks is selected.
void LoadFilesystem(wxSQLite3Database& database, const NetworkShareSet& shares, PathSelectionTree& tree)
{
    tree.SetPathState(wxString(), 6);
    for (const wxString& root : GetVolumeRoots()) {
        if (root.length() > 3)
            continue;
        tree.SetPathState(root, 6);
        tree.SetPathState(root, 0);
    }
    for (const wxString& share : shares) {
        tree.SetPathState(share, 6);
        tree.SetPathState(share, 0);
    }
    RunLoadStep(wxS("Failed to load filesystem settings"), [&] {
        wxSQLite3ResultSet rows = database.ExecuteQuery("SELECT state,folder FROM filesystem");
        while (rows.NextRow())
            tree.SetPathState(rows.GetString(1), rows.GetInt(0, 0));
    });
}

// Moves the file, and a journal that would be played back into its
// successor, to "<file>.unusable-<local time>".
bool MoveUnusableFileAside(const wxString& path)
{
    const wxString target = path + wxS(".unusable-") + wxDateTime::Now().Format(wxS("%Y%m%d%H%M%S"));
    if (!MoveFileExW(path.wc_str(), target.wc_str(), 0)) {
        LogSysError("Failed to move the unusable configuration %s aside", path);
        return false;
    }
    const wxString journal = path + wxS("-journal");
    if (GetFileAttributesW(journal.wc_str()) != INVALID_FILE_ATTRIBUTES &&
        !MoveFileExW(journal.wc_str(), (target + wxS("-journal")).wc_str(), 0)) {
        LogSysError("Failed to move the journal of the unusable configuration %s aside", path);
        return false;
    }
    LogError("Kept the unusable configuration as %s", target);
    return true;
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
    if (Recreate(state) && LoadFile() == FileState::Current)
        return;
    LogError("Failed to open ConfigurationStore again");
}

bool ConfigurationStore::Load()
{
    return LoadFile() == FileState::Current;
}

ConfigurationStore::FileState ConfigurationStore::LoadFile()
{
    LoadedUserHives hives;
    wxSQLite3Database database;
    const wxString path = GetConfigFilePath(kConfFileIndex);
    try {
        OpenConfigFile(database, path, busyTimeoutMs);
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to open the configuration %s: %s", path, error.GetMessage());
        return StateOfError(error);
    }
    const FileState state = UpgradeFile(database);
    if (state != FileState::Current) {
        if (state == FileState::Unusable)
            LogError("Missing tables in configuration");
        return state;
    }

    NetworkShareSet shares;
    NetworkShareCredentials credentials;
    ListStoredNetworkShares(shares, credentials);
    BackupSetList newSets;
    PathSelectionTree newFilesystem;
    try {
        // One read transaction: every table is read as one state of the file.
        DatabaseTransaction snapshot(database);
        LoadSets(database, shares, newSets);
        LoadFilesystem(database, shares, newFilesystem);
        snapshot.Commit();
    } catch (const wxSQLite3Exception& error) {
        // Logged by its step. A store with part of the configuration would
        // save that part over the whole; the load fails instead.
        return StateOfError(error);
    }
    sets = std::move(newSets);
    filesystem = std::move(newFilesystem);
    loaded = true;
    return FileState::Current;
}

bool ConfigurationStore::Recreate(FileState state)
{
    const wxString path = GetConfigFilePath(kConfFileIndex);
    if (state == FileState::Unusable && !MoveUnusableFileAside(path))
        return false;
    if (state == FileState::New)
        LogMessage("Creating the configuration in %s", path);
    try {
        wxSQLite3Database database;
        OpenConfigFile(database, path, busyTimeoutMs);
        DatabaseTransaction transaction(database);
        Create(&database, false);
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to create the configuration tables: %s", error.GetMessage());
        return false;
    }
}
