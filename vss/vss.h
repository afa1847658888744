// The shadow-copy layer of vantor: snapshots that let a backup read files
// other programs hold open as they were at one moment, and the system
// state of writers as backup sets.
//
// Layers, from the bottom:
// - api/: the stand-in of the shadow-copy service. Backup components
//   (backup_components.h), asynchronous operations on an injectable clock
//   (vss_async.h, vss_clock.h), writer metadata documents and the writer
//   definition files they come from (writer_metadata.h,
//   writer_definitions.h), and the values of the interface (vss_types.h).
//   It is this layer's own seam to the system, as platform/ is for the
//   rest: snapshots are made through providers/.
// - providers/: snapshot providers per file system (btrfs, LVM) behind one
//   interface, and the start-up sweep of snapshots a dead process left.
// - session/: VssBackup, one shadow-copy session, with the writer model,
//   the component file listing and the snapshot volume map that file
//   preparation uses.
// - backup_sets/: shadow-copy items of backup sets, the sets made for
//   known writers and the check of a set against the snapshot.
// - file_list/: the VSS file list in the scan cache and its thread.
// - diagnostics/: the writer status check and the vssinfo.txt report.
// - restore/: what the service's VSS restore agent runs: the staging
//   folders it restores from, component files by restore method, registry
//   hives, SYSVOL and the COM+ catalogue.
//
// Users: the service library (application object, backup run, file
// preparation, file-state recovery, the "/vssinfo" mode, agent control's
// VSS restore, start-up and stop's staging clean-up).
//
// Thread-safety: a session belongs to its thread; the file list's start
// and stop may be called from any thread; see each header.
#pragma once

#include "vss/backup_sets/vss_backup_sets.h"
#include "vss/backup_sets/vss_folder_index.h"
#include "vss/diagnostics/vss_info_report.h"
#include "vss/file_list/vss_file_list.h"
#include "vss/providers/snapshot_sweep.h"
#include "vss/restore/staging_folders.h"
#include "vss/session/vss_backup.h"
