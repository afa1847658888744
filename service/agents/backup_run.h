// BackupRun: the stages of one backup run on the agent's thread (see
// backup_agent.h): configuration, machine and manifest, change journal,
// scans and file list, reconciliation, preparation and sending, and the
// end sequence that every run goes through once it sent event 0. The
// full walks of the disk that are due run on a thread of their own while
// the machine, the manifest and the journal are synchronised. The
// preparation thread starts with the reconciliation's first files and
// prepares beside it; the sender starts once every state is decided, so
// that the deletions go first as they always did.
//
// Thread-safety: used by the backup agent's thread only.
#pragma once

#include "net/protocol/server_connection.h"
#include "service/agents/backup_run_stages.h"
#include "service/agents/scan_walks_thread.h"
#include "service/prepare/prepared_file_queue.h"
#include "runtime/shares/network_share_credentials.h"
#include "runtime/shares/network_share_set.h"
#include "runtime/threads/mutex.h"
#include "service/streams/status_queue.h"
#include "stores/config/configuration_store.h"
#include "stores/manifest/sqlite_manifest.h"
#include "stores/state/history_entry.h"
#include "vss/session/vss_backup.h"

#include <openssl/blowfish.h>
#include <wx/datetime.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class BackupRun {
public:
    // endEvents: where the events that end the run go (event 1 and the
    // update's offer), which may be events itself. cancelCode: the code the
    // run ends with when stopped.
    BackupRun(StatusQueue* events, StatusQueue* endEvents, std::int32_t kind, std::int32_t startValue,
              std::function<std::int32_t()> cancelCode, BackupRunStages stages);
    ~BackupRun();
    BackupRun(const BackupRun&) = delete;
    BackupRun& operator=(const BackupRun&) = delete;

    // The run's result, also carried by event 1.
    std::int32_t Run();

private:
    std::int32_t Stages();
    std::int32_t CheckFilterDriver();
    std::int32_t FetchConfiguration();
    std::int32_t SynchronizeMachine();
    std::int32_t WaitForRecovery();
    std::int32_t SynchronizeJournal();
    // Starts the full walks that are due on a thread of their own.
    void StartWalks();
    // Waits for them: 0, or the result the run ends with.
    std::int32_t FinishWalks();
    void TakeSnapshot();
    std::int32_t ScanAndList();
    // Starts the preparation of the chosen files, whose list may still
    // grow: 0, or the result the run ends with.
    std::int32_t StartPreparation();
    std::int32_t PrepareAndSend();
    std::int32_t End(std::int32_t result);
    // A writer of a selected set that failed marks the set's files and
    // turns a successful run into -34.
    std::int32_t CheckWriters(std::int32_t result);
    // Records a required update and downloads the one the servers named,
    // announcing it to the clients.
    void OfferUpdate(std::int32_t result);
    void Event(PipeMessageCode code, std::int64_t value64 = 0, std::int32_t value2 = 0);

    StatusQueue* const events;
    StatusQueue* const endEvents;
    const std::int32_t kind;
    const std::int32_t startValue;
    const std::function<std::int32_t()> cancelCode;
    const BackupRunStages stages;
    std::int32_t encryptionType;

    ServerConnection server;
    HistoryEntry history;
    std::unique_ptr<ConfigurationStore> configuration;
    ManifestPtr manifest;
    BF_KEY key{};
    std::int64_t runStartFileTime = 0;
    NetworkShareSet storedShares;
    NetworkShareCredentials shareCredentials;
    NetworkShareSet scanLimit;
    NetworkShareSet failedShares;
    bool rebaseRequested = false;
    bool nothingToDo = false;
    // This run's simple.map is there to be uploaded.
    bool simpleMapWritten = false;
    // The run's snapshot, when it took one, and the files of its chosen
    // components by set.
    std::unique_ptr<VssBackup> snapshot;
    VssComponentFileMap componentFiles;
    // Live path to its path in the run's snapshot, for the component files.
    SnapshotPathMap snapshotPaths;
    // Views the history details' keys, and goes before them; the
    // preparation reads its list and fills the queue, and goes first.
    std::unique_ptr<ReconciliationOutput> choice;
    std::unique_ptr<PreparedFileQueue> queue;
    std::unique_ptr<wxThread> preparation;
    // Ended before the run reads the configuration again.
    std::unique_ptr<ScanWalksThread> walks;
    // Which full walks StartWalks made.
    bool setsWalked = false;
    bool filesystemWalked = false;
    std::unique_lock<Mutex> filterLogLock;

    std::int64_t latestClientVersion = 0;
    bool updateRequired = false;
    wxString updateUrl;
    wxString updateCommand;
    wxString updateHash;
    wxDateTime rebaseDate;
};
