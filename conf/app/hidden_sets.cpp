#include "conf/app/hidden_sets.h"

#include "client/settings/option_accessors.h"

void DeselectHiddenSets(BackupSetList& sets)
{
    if (GetForceSets())
        return;
    const bool showHiddenSets = GetShowHiddenSets();
    const bool showAdvancedFeatures = GetShowAdvancedFeatures();
    for (BackupSet& set : sets.sets) {
        if (set.forceSelection)
            continue;
        if (set.excluded) {
            if (!showAdvancedFeatures)
                set.selected = false;
        } else if (!showHiddenSets && !set.user && set.countedPaths.empty() && set.countedEntries.empty()) {
            set.selected = false;
        }
    }
}
