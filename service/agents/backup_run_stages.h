// The stages of a backup run that decide and prepare what it sends: the
// manifest synchronisation, the snapshot whose writers' status the run
// reads at its end, the file list with simple.map, the reconciliation of
// the file states, and file preparation; and the wait between its attempts
// at the change-tracking device. The run calls them through this one seam,
// so that a test can stand in for them; GetBackupRunStages binds the
// service's own (service/agents, service/backup, service/prepare).
//
// Thread-safety: every stage runs on the run's thread, except that the
// preparation thread it creates runs beside the reconciliation and then
// beside the sending thread.
#pragma once

#include "net/protocol/server_connection.h"
#include "service/agents/run_snapshot.h"
#include "service/backup/file_state_reconciliation.h"
#include "service/prepare/prepare_files_thread.h"
#include "service/streams/status_queue.h"
#include "stores/changes/changes_db.h"
#include "stores/config/configuration_store.h"
#include "stores/file_states/file_state_db.h"
#include "stores/manifest/sqlite_manifest.h"
#include "stores/scan/scan_cache.h"
#include "stores/state/history_entry.h"
#include "vss/session/vss_writer_info.h"

#include <wx/thread.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// The run's snapshot as its file list sees it.
struct RunSnapshotFiles {
    // Null without a snapshot.
    VssBackup* session = nullptr;
    // The files of the chosen components by set index.
    const VssComponentFileMap& componentFiles;
};

struct BackupRunStages {
    // Opens the current manifest into manifest and makes it the servers'
    // one: 0, or the result the run ends with.
    std::function<std::int32_t(ServerConnection& server, ManifestPtr& manifest, StatusQueue* events)>
        synchronizeManifest;
    // The run's snapshot of the wanted components and every volume, with
    // the files of the chosen components by set; null when none was taken.
    std::function<std::unique_ptr<VssBackup>(ConfigurationStore& configuration, const WantedVssComponents& wanted,
                                             VssComponentFileMap& componentFiles)>
        takeSnapshot;
    // The run's files from the scan cache, the change journal and the
    // snapshot's component files (whose snapshot paths go into
    // snapshotPaths), and simple.map written: false when it could not be,
    // and the run then records no upload of it.
    std::function<bool(ConfigurationStore& configuration, ScanCache& scanCache, ChangesDb& changes,
                       std::int64_t runStart, const RunSnapshotFiles& snapshot, NameKeySet& files,
                       SnapshotPathMap& snapshotPaths)>
        listFiles;
    // What to send of the files: the file states reconciled and the
    // details of the files to send added to the history, the files to
    // prepare added to the output's list as their states are stored (its
    // filesAdded called after the first); false when the states could not
    // be stored or the run was stopped.
    std::function<bool(const ReconciliationInput& input, SqliteManifest& manifest, FileStateDb& fileStates,
                       HistoryEntry& history, ReconciliationOutput& output)>
        reconcile;
    // A joinable preparation thread (not yet run, never null) that fills
    // the queue with the files, as the list gets them until it is closed,
    // and marks it finished unless it is stopped.
    // Its exit code is its result.
    std::function<std::unique_ptr<wxThread>(PrepareFilesInput input)> createPreparation;
    // The wait before each further attempt to open the change-tracking
    // device, of which there are five.
    std::chrono::milliseconds deviceRetryWait{1000};
};

// The service's own stages.
BackupRunStages GetBackupRunStages();
