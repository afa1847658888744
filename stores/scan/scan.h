// The scan cache: cache.dat in the Data folder and the two walks of the
// disk that fill it.
//
// scan_cache.h   the database object: contents tables, shadow-copy file
//                list and watched paths
// scan_walks.h   ScanBackupSets and ScanFilesystem
//
// Users: the backup run, the shadow-copy file list, the always-excluded
// list, forgetting a network share and the configuration utility.
// Thread-safety: every user opens a ScanCache of its own for the work at
// hand; see each header.
#pragma once

#include "stores/scan/scan_cache.h"
#include "stores/scan/scan_walks.h"
