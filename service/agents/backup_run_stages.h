// The stages of a backup run that decide and prepare what it sends: the
// manifest synchronisation, the file list with simple.map, the
// reconciliation of the file states, and file preparation. The run calls
// them through this one seam, so that they can be bound where they are
// built and a test can stand in for them.
//
// Thread-safety: every stage runs on the run's thread, except that the
// preparation thread it creates runs beside the sending thread.
#pragma once

#include "net/protocol/server_connection.h"
#include "service/prepare/prepared_file_queue.h"
#include "service/streams/status_queue.h"
#include "stores/changes/changes_db.h"
#include "stores/config/configuration_store.h"
#include "stores/file_states/file_state_db.h"
#include "stores/manifest/sqlite_manifest.h"
#include "stores/scan/scan_cache.h"
#include "stores/state/history_entry.h"

#include <openssl/blowfish.h>
#include <wx/thread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct BackupRunChoice {
    std::vector<wxString> filesToPrepare;
    // Bytes to read, and bytes expected on the wire.
    std::int64_t prepareTotal = 0;
    std::int64_t sendTotal = 0;
};

struct BackupRunStages {
    // Opens the current manifest into manifest and makes it the servers'
    // one: 0, or the result the run ends with.
    std::function<std::int32_t(ServerConnection& server, ManifestPtr& manifest, StatusQueue* events)>
        synchronizeManifest;
    // The run's files from the scan cache and the change journal, and
    // simple.map written: 0, or the result the run ends with.
    std::function<std::int32_t(ConfigurationStore& configuration, ScanCache& scanCache, ChangesDb& changes,
                               std::int64_t runStart, FileNameSet& files)>
        listFiles;
    // What to send of files (the file states reconciled and their details
    // added to the history): 0, or the result the run ends with.
    std::function<std::int32_t(const FileNameSet& files, bool rebaseRequested, const FileNameSet& rebaseList,
                               std::int64_t backupTime, SqliteManifest& manifest, FileStateDb& fileStates,
                               HistoryEntry& history, BackupRunChoice& choice)>
        reconcile;
    // A joinable preparation thread (not yet run) that fills the queue
    // with the files and marks it finished unless it is stopped; the
    // references outlive it. Its exit code is its result.
    std::function<std::unique_ptr<wxThread>(const std::vector<wxString>& files, PreparedFileQueue& queue,
                                            HistoryEntry& history, const BF_KEY& key, StatusQueue* events)>
        createPreparation;
};

// The stages this version binds.
BackupRunStages GetBackupRunStages();
