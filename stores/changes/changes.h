// The change journal: changes.dat in the Data folder, where the filter
// handler stores each write, truncation, creation, rename and deletion that
// the filter driver logged, and from which the backup engine learns which
// files, and which 4096-byte blocks of them, changed up to a time. After a
// file is sent, its operations up to the send time are removed. The shell
// extension reads the same file for its overlay icons.
//
// Writers: the filter handler (one FilterLogUpdater per pass over the
// filter log), the sender and the backup run (clearing), the log-in thread
// (ClearAll), and the run's VacuumChangesDatabase. Readers: the file
// preparation and the shell extension (ChangesDb).
//
// The journal is only as good as its completeness: when its contents are
// lost (the file was damaged and created anew, or a pass failed to commit),
// the backup sets and the file system are scanned again and the file states
// recovered (ScheduleRescanForLostChanges), so that no change goes unsent.
// A busy, full or failing disk is never a reason to create the file anew.
//
// Thread-safety: every access of the service goes through the process-wide
// lock of changes_database_lock.h (writers for their lifetime, the vacuum
// for its run, each reader query for its duration). Other processes are
// kept apart by SQLite's file locks and the busy timeout. A ChangesDb or
// FilterLogUpdater object is used by one thread at a time.
#pragma once

#include "stores/changes/changes_db.h"
#include "stores/changes/changes_database_lock.h"
#include "stores/changes/file_changes.h"
#include "stores/changes/file_id_cache.h"
#include "stores/changes/filter_log_updater.h"
#include "stores/changes/filter_op_type.h"
#include "stores/changes/vacuum_changes_database.h"
