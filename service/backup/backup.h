// The steps of a backup run that decide what the run sends: the manifest
// synchronisation with the servers, the run's file list and simple.map,
// and the reconciliation of the file states. The backup run calls them in
// this order on its own thread, then hands the files to prepare to file
// preparation (service/prepare).
//
// manifest_sync.h            the local manifest made the servers' one
// shell_folders.h            the users' shell folders in the manifest
// backup_file_list.h         the run's files and the sets of each
// simple_map.h               the simple.map file
// file_state_reconciliation.h  full copy, patch, nothing or deletion
// run_events.h               plain events to the status queue
//
// The result codes of the steps are in runtime/results/result_codes.h.
//
// Thread-safety: every step runs on the backup run's thread with stores of
// its own; a stop request of that thread ends a step early, as each
// header says.
#pragma once

#include "runtime/results/result_codes.h"
#include "service/backup/backup_file_list.h"
#include "service/backup/file_state_reconciliation.h"
#include "service/backup/manifest_sync.h"
#include "service/backup/shell_folders.h"
#include "service/backup/simple_map.h"
