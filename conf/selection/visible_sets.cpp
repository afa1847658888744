/*
 * Narrows the caller's sets to pointers into the caller's own vector, so the result is usable only
 * as long as that vector is neither resized nor destroyed.
 */
#include "conf/selection/visible_sets.h"

#include "client/settings/option_accessors.h"

bool IsVisibleSet(const BackupSet& set, bool showHiddenSets, bool showAdvancedFeatures)
{
    if (set.excluded)
        return showAdvancedFeatures;
    return set.user || !set.countedPaths.empty() || !set.countedEntries.empty() || showHiddenSets;
}

std::vector<BackupSet*> CollectVisibleSets(std::vector<BackupSet>& sets)
{
    // Both options are read once, so one pass judges the sets by the same values.
    const bool showHiddenSets = GetShowHiddenSets();
    const bool showAdvancedFeatures = GetShowAdvancedFeatures();
    std::vector<BackupSet*> visible;
    for (BackupSet& set : sets) {
        if (IsVisibleSet(set, showHiddenSets, showAdvancedFeatures))
            visible.push_back(&set);
    }
    return visible;
}
