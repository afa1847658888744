// The VSS file list: for every writer component that a backup set names,
// the files of its descriptors as a fresh snapshot shows them, kept in the
// scan cache's vss_files table, so that the configuration utility can show
// what a set of system state holds. InitVssFilesThread builds it in the
// background; the service starts it at start-up when the list is due and
// on the pipe's request, and the backup run stops it before taking its own
// snapshot (and rebuilds the list from that snapshot itself).
//
// One build at a time: one process-wide lock serialises starting and
// stopping, and at most one thread object exists; a start stops the
// previous thread first, so a later request replaces an earlier one. A stop
// asks the thread to stop and waits for it, so a build in progress ends at
// its next check (after the component it lists) without writing anything.
// "vss_scan" is cleared only after a complete enumeration; "vss_scanning"
// is 2 while a build runs and 0 after it.
//
// Thread-safety: Start and Stop may be called from any thread.
#pragma once

#include "runtime/threads/stoppable_thread.h"

class ConfigurationStore;
class ScanCache;
class VssBackup;

class InitVssFilesThread : public StoppableThread {
public:
    explicit InitVssFilesThread(bool onlyIfNewSets);

protected:
    ExitCode Work() override;

private:
    const bool onlyIfNewSets;
};

// Stops a running thread, then starts a new one.
void StartInitVssFilesThread(bool onlyIfNewSets);
// Asks the thread to stop, waits for it and deletes it; nothing when none.
void StopInitVssFilesThread();

// One build: creates the sets of known writers unless sets are imposed,
// then, when a full build is asked for or sets were new, snapshots every
// named component and enumerates its files. True when the list was
// enumerated.
bool BuildVssFileList(bool onlyIfNewSets);

// Replaces the scan cache's list with the files of the session's selected
// components, by the set that names each. A calling worker thread asked to
// stop ends it without writing anything (false).
bool EnumerateVssBackupSetContents(ScanCache& cache, VssBackup& session, ConfigurationStore& configuration);
