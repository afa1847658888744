/*
 * Clears the selected flag, in place, of sets neither forced nor visible under the two display
 * settings; with GetForceSets on, the list stays untouched.
 */
#include "conf/app/hidden_sets.h"

#include "client/settings/option_accessors.h"
#include "conf/selection/visible_sets.h"

void DeselectHiddenSets(BackupSetList& sets)
{
    if (GetForceSets())
        return;
    const bool showHiddenSets = GetShowHiddenSets();
    const bool showAdvancedFeatures = GetShowAdvancedFeatures();
    for (BackupSet& set : sets.sets) {
        if (!set.forceSelection && !IsVisibleSet(set, showHiddenSets, showAdvancedFeatures))
            set.selected = false;
    }
}
