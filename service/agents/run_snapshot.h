// The backup run's own snapshot: the writers and components that the
// selected VSS backup sets name, with every volume, so that the run reads
// both its component files and its other files as they were at one moment.
// The session also hands back the files of each chosen component by the
// set that asked for it.
//
// Thread-safety: the run's thread only; a session belongs to the thread
// that made it.
#pragma once

#include "vss/session/vss_backup.h"

#include <map>
#include <memory>
#include <vector>

class ConfigurationStore;

// Writer id text to the component names wanted of it, an empty list for
// the whole writer (GetSelectedVssComponents).
using WantedVssComponents = std::map<wxString, std::vector<wxString>>;

// The session with its snapshot set made and the component files listed;
// null (logged) when no snapshot could be taken. With vss_scan set, the
// sets of known writers are added to the configuration (saved) and the
// components of every set are snapshotted, so that the VSS file list can be
// rebuilt from the same snapshot.
std::unique_ptr<VssBackup> TakeRunSnapshot(ConfigurationStore& configuration, const WantedVssComponents& wanted,
                                           VssComponentFileMap& componentFiles);

// Without VSS backup-set support: drops the sets that name shadow-copy
// items, and the VSS file list with them.
void DropVssBackupSets(ConfigurationStore& configuration);
