// The backup sets that the set-up wizard's set page does not offer are
// switched off before it shows them: exclusion sets unless advanced
// features are shown, and unless hidden sets are shown, the system's own
// sets that hold no file. Sets the server forces stay as they are.
//
// Thread-safety: reads settings (safe from any thread); the sets belong to
// the caller.
#pragma once

#include "stores/selection/backup_set_list.h"

void DeselectHiddenSets(BackupSetList& sets);
