// The backup sets of the configuration, as the configuration store loads
// and saves them: normal sets first, each group by name, and the paths of
// the exclusions table.
//
// Thread-safety: a value; copying copies every set deeply.
#pragma once

#include "stores/selection/backup_set.h"
#include "stores/selection/path_selection_tree.h"

#include <vector>

struct BackupSetList {
    std::vector<BackupSet> sets;
    // File paths of the exclusions table.
    PathSet exclusions;
};
