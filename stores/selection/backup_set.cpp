#include "stores/selection/backup_set.h"

#include "stores/selection/always_excluded.h"

BackupSet::BackupSet(const wxString& guid, const wxString& name, const BackupSetRuleArray& rules,
                     const PathSelectionTree& folders, const PathSelectionTree& vssItems, bool user, bool selected,
                     bool excluded, bool forceRules, bool forceSelection, std::int64_t setId)
    : guid(guid), name(name), rules(rules), folders(folders), vssItems(vssItems), selected(selected),
      excluded(excluded), user(user), forceRules(forceRules), forceSelection(forceSelection), setId(setId)
{
}

bool BackupSet::IncludesFile(const wxString& path, StatMachine& attributes) const
{
    const int state = folders.GetPathState(path);
    return (state == 5 || state == 7) && EvaluateRules(rules, path, attributes) && !IsAlwaysExcludedPath(path);
}
