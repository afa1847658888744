// Which backup sets the set lists show: an exclusion set only while
// advanced features are shown (option "showadvancedfeatures"); any other
// set when the user made it, when it counted files or shadow-copy files,
// or while hidden sets are shown (option "showhiddensets").
//
// Thread-safety: reads the options (safe from any thread); the sets belong
// to the caller.
#pragma once

#include "stores/selection/backup_set.h"

#include <vector>

bool IsVisibleSet(const BackupSet& set, bool showHiddenSets, bool showAdvancedFeatures);
// The visible sets, in list order.
std::vector<BackupSet*> CollectVisibleSets(std::vector<BackupSet>& sets);
