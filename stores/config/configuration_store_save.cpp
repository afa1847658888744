// Writing the configuration back to conf.dat.

#include "stores/config/configuration_store.h"

#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "stores/config/rule_text.h"
#include "stores/database/database_transaction.h"
#include "stores/selection/selection_state.h"


namespace {

constexpr int kConfFileIndex = 0;

void BindFlag(wxSQLite3Statement& statement, int index, bool flag)
{
    statement.Bind(index, flag ? 1 : 0);
}

// A rule without a date is written NULL, which loads back as none.
void BindRuleDate(wxSQLite3Statement& statement, int index, const std::optional<std::int64_t>& date)
{
    if (date)
        statement.Bind(index, FormatRuleDate(*date));
    else
        statement.BindNull(index);
}

// An item is included when its node is marked itself (the odd states up to
// FullyMarked). MarkedChildrenUnmarked and MarkedChildrenMixed nodes, a
// folder whose listed children are all or partly excluded, count too:
// written as excluded they would lose their own mark, and the files added
// to them later, at the next load.
bool IsMarkedItself(int state)
{
    return state % 2 == 1 && state <= SelectionState::FullyMarked;
}

void InsertFolderItems(wxSQLite3Statement& insert, std::int64_t setId, const PathEntryList& entries)
{
    for (const PathEntry& entry : entries) {
        insert.Reset();
        insert.Bind(1, wxLongLong(setId));
        BindFlag(insert, 2, IsMarkedItself(entry.state));
        insert.Bind(3, entry.path);
        insert.ExecuteUpdate();
    }
}

void InsertRules(wxSQLite3Statement& insert, std::int64_t setId, const BackupSetRuleArray& rules)
{
    for (const BackupSetRule& rule : rules) {
        insert.Reset();
        insert.Bind(1, wxLongLong(setId));
        BindFlag(insert, 2, rule.include);
        insert.Bind(3, static_cast<int>(rule.type));
        insert.Bind(4, wxLongLong(rule.op));
        insert.Bind(5, FormatRuleList(rule.type, rule.extensions));
        insert.Bind(6, wxLongLong(rule.size));
        BindRuleDate(insert, 7, rule.startDate);
        BindRuleDate(insert, 8, rule.endDate);
        insert.Bind(9, rule.andOpGroup);
        insert.ExecuteUpdate();
    }
}

} // namespace

bool ConfigurationStore::OpenForSave(wxSQLite3Database& database)
{
    const wxString path = GetConfigFilePath(kConfFileIndex);
    try {
        OpenConfigFile(database, path, busyTimeoutMs);
        const FileState state = UpgradeFile(database, busyTimeoutMs);
        if (state == FileState::Current)
            return true;
        if (state == FileState::Failed)
            return false;
        if (state == FileState::Newer) {
            LogError("The configuration %s is of a newer layout; it is not written", path);
            return false;
        }
        LogError("Missing table in configuration");
        database.Close();
        if (Recreate(state)) {
            OpenConfigFile(database, path, busyTimeoutMs);
            if (UpgradeFile(database, busyTimeoutMs) == FileState::Current)
                return true;
        }
        LogError("Failed to clear configuration table");
        return false;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to open the configuration %s: %s", path, error.GetMessage());
        return false;
    }
}

bool ConfigurationStore::Save()
{
    if (!loaded) {
        LogError("The configuration was not loaded; conf.dat is not written");
        return false;
    }
    if (readOnly) {
        LogError("The configuration was loaded from a file of a newer layout; conf.dat is not written");
        return false;
    }
    // The damaged file stays beside the one written now.
    if (damaged) {
        if (!Recreate(FileState::Unusable))
            return false;
        damaged = false;
    }
    wxSQLite3Database database;
    if (!OpenForSave(database))
        return false;
    std::vector<std::int64_t> setIds;
    try {
        DatabaseTransaction transaction(database);
        SaveFilesystem(database);
        SaveSets(database, setIds);
        transaction.Commit();
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to save the configuration: %s", error.GetMessage());
        return false;
    }
    // The records take their new ids only once the rows are committed.
    for (size_t index = 0; index < setIds.size(); ++index)
        sets.sets[index].setId = setIds[index];
    return true;
}

// REQUIRES: a transaction open on database.
void ConfigurationStore::SaveFilesystem(wxSQLite3Database& database)
{
    const PathEntryList entries = filesystem.GetEntries(nullptr, PathEntriesMode::Changes);
    database.ExecuteUpdate("DELETE FROM filesystem");
    wxSQLite3Statement insert = database.PrepareStatement("INSERT INTO filesystem(state,folder) VALUES(?,?)");
    for (const PathEntry& entry : entries) {
        insert.Reset();
        insert.Bind(1, entry.state);
        insert.Bind(2, entry.path);
        insert.ExecuteUpdate();
    }
}

// REQUIRES: a transaction open on database.
void ConfigurationStore::SaveSets(wxSQLite3Database& database, std::vector<std::int64_t>& setIds)
{
    database.ExecuteUpdate("DELETE FROM fsitems");
    database.ExecuteUpdate("DELETE FROM rules");
    database.ExecuteUpdate("DELETE FROM sets");
    database.ExecuteUpdate("DELETE FROM exclusions");
    wxSQLite3Statement insertSet = database.PrepareStatement(
        "INSERT INTO sets(name,guid,user,selected,excluded,force_rules,force_selection) VALUES(?,?,?,?,?,?,?)");
    wxSQLite3Statement insertFolder = database.PrepareStatement("INSERT INTO fsitems(set_id,include,folder) VALUES(?,?,?)");
    wxSQLite3Statement insertRule = database.PrepareStatement(
        "INSERT INTO rules(set_id,include,type,operator,extensions,size,start_date,end_date,and_op_group) "
        "VALUES(?,?,?,?,?,?,?,?,?)");
    wxSQLite3Statement insertExclusion = database.PrepareStatement("INSERT INTO exclusions(file) VALUES(?)");

    for (const BackupSet& set : sets.sets) {
        insertSet.Reset();
        insertSet.Bind(1, set.name);
        insertSet.Bind(2, set.guid);
        BindFlag(insertSet, 3, set.user);
        BindFlag(insertSet, 4, set.selected);
        BindFlag(insertSet, 5, set.excluded);
        BindFlag(insertSet, 6, set.forceRules);
        BindFlag(insertSet, 7, set.forceSelection);
        insertSet.ExecuteUpdate();
        const std::int64_t setId = database.GetLastRowId().GetValue();
        setIds.push_back(setId);
        // Every listed node, not only the changes: the changes leave out a 7
        // below a 6, and a 6 is written as excluded, so a folder that is its
        // parent's only entry would lose its selection.
        InsertFolderItems(insertFolder, setId, set.folders.GetEntries(nullptr, PathEntriesMode::All));
        InsertFolderItems(insertFolder, setId, set.vssItems.GetEntries(nullptr, PathEntriesMode::Leaves));
        InsertRules(insertRule, setId, set.rules);
    }
    for (const wxString& file : sets.exclusions) {
        insertExclusion.Reset();
        insertExclusion.Bind(1, file);
        insertExclusion.ExecuteUpdate();
    }
}
