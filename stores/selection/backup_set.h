// A backup set: one row of the sets table with its folders, shadow-copy
// items and rules, and IncludesFile, the one test by which a file belongs
// to a set (used by the set scan and the backup engine's selection).
//
// The configuration store builds the trees: folders from the set's fsitems
// rows expanded into local paths (state 7 for an include, 0 otherwise),
// vss_items from the rows that begin with "VSS\" as they are.
//
// Thread-safety: a value; every copy owns its own trees. IncludesFile only
// reads the set and may run on several threads at once, each with its own
// StatMachine.
#pragma once

#include "stores/selection/backup_set_rule.h"
#include "stores/selection/path_selection_tree.h"

#include <wx/string.h>

#include <cstdint>
#include <set>

class StatMachine;

struct BackupSet {
    BackupSet() = default;
    BackupSet(const wxString& guid, const wxString& name, const BackupSetRuleArray& rules,
              const PathSelectionTree& folders, const PathSelectionTree& vssItems, bool user, bool selected,
              bool excluded, bool forceRules, bool forceSelection, std::int64_t setId);

    // True when folders marks the path fully (state 5 or 7), the rules
    // accept it and it is not always excluded.
    bool IncludesFile(const wxString& path, StatMachine& attributes) const;

    wxString guid;
    wxString name;
    BackupSetRuleArray rules;
    PathSelectionTree folders;
    PathSelectionTree vssItems;
    // Switched on.
    bool selected = false;
    // An exclusion set: files it claims are left out of the backup.
    bool excluded = false;
    // Made by the user.
    bool user = false;
    // The server configuration imposes the rules, the selection.
    bool forceRules = false;
    bool forceSelection = false;
    // The row's id in the sets table.
    std::int64_t setId = 0;

    // Totals of the configuration utility's size estimate, each path or
    // entry counted once; the service never fills them.
    std::int64_t countedSize = 0;
    PathSet countedPaths;
    std::int64_t entrySize = 0;
    std::set<wxString> countedEntries;
};
