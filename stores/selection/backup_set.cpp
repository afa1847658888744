/*
 * Decides whether a file belongs to a set: the folder tree must mark its path, every rule of some
 * group must pass, and the always-excluded list must not name it.
 */
#include "stores/selection/backup_set.h"

#include "stores/selection/always_excluded.h"
#include "stores/selection/selection_state.h"

BackupSet::BackupSet(const wxString& guid, const wxString& name, const BackupSetRuleArray& rules,
                     const PathSelectionTree& folders, const PathSelectionTree& vssItems, bool user, bool selected,
                     bool excluded, bool forceRules, bool forceSelection, std::int64_t setId)
    : guid(guid), name(name), rules(rules), folders(folders), vssItems(vssItems), selected(selected),
      excluded(excluded), user(user), forceRules(forceRules), forceSelection(forceSelection), setId(setId)
{
}

bool BackupSet::IncludesFile(const wxString& path, StatMachine& attributes) const
{
    // The tree lookup reads only memory, so paths outside the set are refused before a rule can
    // ask for attributes.
    const int state = folders.GetPathState(path);
    return (state == SelectionState::MarkedWithExceptions || state == SelectionState::FullyMarked) &&
           EvaluateRules(rules, path, attributes) && !IsAlwaysExcludedPath(path);
}
