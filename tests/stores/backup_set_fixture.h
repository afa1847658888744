// A backup set as the configuration utility saves one for the user: selected,
// the user's own, over one folder with everything below it.
#pragma once

#include "stores/config/configuration_store.h"

// Adds the set to the machine's configuration; false when the store cannot
// be loaded or saved.
inline bool AddBackupSet(const wxString& guid, const wxString& name, const wxString& folder)
{
    ConfigurationStore configuration;
    if (!configuration.IsLoaded())
        return false;
    BackupSet set;
    set.guid = guid;
    set.name = name;
    set.selected = true;
    set.user = true;
    set.folders.SetPathState(folder, 7);
    configuration.GetSets().sets.push_back(set);
    return configuration.Save();
}
