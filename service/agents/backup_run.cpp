#include "service/agents/backup_run.h"

#include "net/reply_codes.h"
#include "platform/files/files.h"
#include "platform/process/process_heap.h"
#include "platform/services/execution_state.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/settings/user_key.h"
#include "runtime/shares/share_connection.h"
#include "runtime/shares/stored_network_shares.h"
#include "runtime/system/device_path.h"
#include "runtime/system/platform_description.h"
#include "runtime/temp/clean_temp_files.h"
#include "runtime/text/format_message_text.h"
#include "runtime/threads/stop_utils.h"
#include "runtime/threads/time_utils.h"
#include "runtime/updates/downloaded_update.h"
#include "service/agents/run_snapshot.h"
#include "service/agents/scan_walks_thread.h"
#include "service/app/backup_privileges.h"
#include "service/filter/filter_device.h"
#include "service/filter/filter_handler.h"
#include "service/filter/filter_handler_state.h"
#include "service/network/nla_thread.h"
#include "service/sending/deselected_files.h"
#include "service/sending/send_files_thread.h"
#include "stores/changes/changes_db.h"
#include "stores/changes/filter_log_updater.h"
#include "stores/changes/filter_log_updater_exception.h"
#include "stores/changes/vacuum_changes_database.h"
#include "stores/config/config_params.h"
#include "stores/config/server_configuration_merge.h"
#include "stores/config/stat_machine.h"
#include "stores/manifest/manifest_files.h"
#include "stores/scan/scan_cache.h"
#include "stores/scan/scan_walks.h"
#include "stores/selection/path_selection_tree.h"
#include "vss/backup_sets/vss_folder_index.h"
#include "vss/file_list/vss_file_list.h"
#include "vss/session/component_files.h"

#include <thread>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

constexpr int kDeviceRetries = 5;
// Each round of the wait for the sender's end; a stop ends it at once.
constexpr unsigned long kSenderWaitRound = 60000;
// Each round of the wait for the walks' end, likewise.
constexpr unsigned long kWalkWaitRound = 60000;
constexpr std::chrono::milliseconds kEventPoll{100};
// The events around the run's wait for a file-state recovery (codes 68
// and 69, named for the key warning in the pipe's list).
constexpr auto kFilterRecoveryWait = PipeMessageCode(68);
constexpr auto kFilterRecoveryDone = PipeMessageCode(69);
// The oldest driver whose log this version reads: 1.8.6.15.
constexpr std::int64_t kOldestFilterVersion = (1LL << 48) | (8LL << 32) | (6LL << 16) | 15;
constexpr int kSimpleMapFileIndex = 6;
constexpr int kCompressedLogFileIndex = 2;

// The last scan or simple.map upload is older than warning_days - 1 days.
bool IsDue(const wxDateTime& last)
{
    if (!last.IsValid())
        return true;
    const wxDateTime due = last + wxTimeSpan::Hours(24 * (GetWarningDays() - 1));
    return !due.IsLaterThan(wxDateTime::Now());
}

// State 2 names a file the servers are to forget; some come back in every
// run and are no deletion.
bool HasPendingDeletions(FileStateDb& fileStates, SqliteManifest& manifest)
{
    const FileNameSet names = fileStates.GetFilesWithState(kFileStateDeselected);
    return std::any_of(names.begin(), names.end(), [&](const wxString& name) {
        return ClassifyDeselectedFile(name, manifest) == DeselectedFile::Deleted;
    });
}

// " connected internet" (0 or 1 each) of the network monitor, for the
// run's first and last log lines; empty without a monitor.
wxString NetworkFlagsText()
{
    bool connected = false;
    bool internet = false;
    if (!GetNetworkMonitorFlags(connected, internet))
        return wxString();
    return wxString::Format(" %d %d", int(connected), int(internet));
}

wxString VersionText(std::int64_t version)
{
    return wxString::Format(L"%hu.%hu.%hu.%hu", unsigned(version >> 48 & 0xFFFF), unsigned(version >> 32 & 0xFFFF),
                            unsigned(version >> 16 & 0xFFFF), unsigned(version & 0xFFFF));
}

} // namespace

BackupRun::BackupRun(StatusQueue* events, StatusQueue* endEvents, std::int32_t kind, std::int32_t startValue,
                     std::function<std::int32_t()> cancelCode, BackupRunStages stages)
    : events(events), endEvents(endEvents), kind(kind), startValue(startValue), cancelCode(std::move(cancelCode)),
      stages(std::move(stages)), encryptionType(GetEncryptionType())
{
}

BackupRun::~BackupRun() = default;

void BackupRun::Event(PipeMessageCode code, std::int64_t value64, std::int32_t value2)
{
    if (events)
        events->Push(std::make_unique<PipeMessage>(code, 0, value64, value2, wxString()));
}

std::int32_t BackupRun::Run()
{
    // The machine stays awake while the run lasts.
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    LogMessage("Starting backup: %d %d%s", kind, GetProxyType(), NetworkFlagsText());
    if (GetSuspend())
        LogWarning("Automatic and scheduled backups are suspended; please re-enable to continue normal operation");
    history.SetType(kind);
    ListStoredNetworkShares(storedShares, shareCredentials);
    if (events)
        events->Push(std::make_unique<PipeMessage>(PipeMessageCode::BackupStart, startValue, 0, kind, wxString()));
    history.SetStart(wxDateTime::Now());
    runStartFileTime = std::int64_t(GetCurrentFileTime());

    std::int32_t result = Stages();
    result = End(result);
    SetThreadExecutionState(ES_CONTINUOUS);
    return result;
}

std::int32_t BackupRun::Stages()
{
    std::int32_t result = CheckFilterDriver();
    if (result == 0)
        result = FetchConfiguration();
    if (result == 0)
        StartWalks();
    if (result == 0)
        result = SynchronizeMachine();
    if (result == 0)
        result = SynchronizeJournal();
    if (result == 0)
        result = FinishWalks();
    if (walks) {
        StopAndJoin(*walks);
        walks.reset();
    }
    if (result == 0) {
        TakeSnapshot();
        result = ScanAndList();
        // The lists of the scans and the reconciliation are gone: their
        // memory goes back before sending takes its own.
        HeapCompact(GetProcessHeap(), 0);
    }
    if (result == 0 && !nothingToDo)
        result = PrepareAndSend();
    else if (preparation)
        StopAndJoin(*preparation);
    return result;
}

std::int32_t BackupRun::CheckFilterDriver()
{
    for (int attempt = 0; !CanOpenFilterDevice(); ++attempt) {
        if (attempt == kDeviceRetries)
            return ResultCode::FilterDriverMissing;
        if (!SleepUnlessStopped(static_cast<unsigned long>(stages.deviceRetryWait.count())))
            return CancelCode::User;
    }
    // Four 16-bit parts, highest first, compared as one number.
    if (GetFilterVersion() < kOldestFilterVersion)
        return ResultCode::FilterDriverTooOld;
    return 0;
}

std::int32_t BackupRun::FetchConfiguration()
{
    wxString configPath;
    std::int32_t rootAdministratorId = 0;
    wxString site;
    ConfigReplyOutputs outputs;
    outputs.filePath = &configPath;
    outputs.latestClientVersion = &latestClientVersion;
    outputs.updateRequired = &updateRequired;
    outputs.updateUrl = &updateUrl;
    outputs.updateCommand = &updateCommand;
    outputs.updateHash = &updateHash;
    outputs.rootAdministratorId = &rootAdministratorId;
    outputs.site = &site;
    outputs.rebaseDate = &rebaseDate;
    std::int32_t result = server.GetConfig(GetQualifiedUsername(), GetMachineId(), ComputeForcedConfigHash(), outputs);
    // A silent server would hold each further request as long again.
    if (result == ResultCode::ServiceUnavailable || result == ResultCode::ServerSilent || result == CancelCode::User)
        return result;

    bool rebuildHosts = false;
    if (rootAdministratorId != 0 && rootAdministratorId != GetPartnerId()) {
        LogMessage("Root admin ID changed from %d to %d.", GetPartnerId(), rootAdministratorId);
        SetPartnerId(rootAdministratorId);
        rebuildHosts = true;
    }
    if (!site.empty() && site != GetSite()) {
        LogInfo("Received site redirect from '%s' to '%s'", GetSite(), site);
        SetSite(site);
        rebuildHosts = true;
    }
    if (rebuildHosts) {
        server.CloseConnections();
        server.BuildHostNames();
    }
    if (!configPath.empty()) {
        if (result == 0) {
            LogMessage("Updating local configuration with server configuration...");
            // Every failure is logged where it happens. The downloaded file
            // goes either way: a failed copy step makes the next request
            // download it again, and any other failure is of a file this
            // client cannot use.
            if (ApplyServerConfiguration(configPath, wxString(), false, nullptr) == MergeResult::UpgradeRequired)
                updateRequired = true;
        }
        DeleteFileW(configPath.wc_str());
    }
    ImportConfigParamsToRegistry();
    RemoveStaleForcedOptions();

    if (!GetServerSupport() && IsWindowsServer())
        return ResultCode::ServerOsNotSupported;
    if (!storedShares.empty() && !GetNetworkShareSupport()) {
        for (const wxString& share : NetworkShareSet(storedShares))
            RemoveStoredNetworkShare(share, shareCredentials);
        storedShares.clear();
    }
    if (!updateUrl.empty())
        LogMessage("Latest client version is %s", VersionText(latestClientVersion));
    if (updateRequired)
        return ResultCode::ClientUpgradeRequired;
    if (!HasBackupPrivileges())
        return ResultCode::NoBackupPrivilege;
    for (const wxString& share : storedShares)
        (ConnectNetworkShare(share, shareCredentials) ? scanLimit : failedShares).insert(share);

    configuration = std::make_unique<ConfigurationStore>();
    if (!configuration->IsLoaded()) {
        LogError("Unable to load configuration: %s", wxString(L"conf.dat"));
        return ResultCode::ConfigurationLoadFailed;
    }
    if (IsStopRequested())
        return CancelCode::User;
    if (IsDue(GetLastScan())) {
        SetSetScan(true);
        SetVssScan(true);
        SetFsScan(true);
    }
    if (GetRebase()) {
        // The rebase stays asked for until the states are reset.
        if (!FileStateDb().ResetAllStates())
            return ResultCode::FileStateSyncFailed;
        SetSetScan(true);
        SetVssScan(true);
        SetFsScan(true);
        ClearRebase();
        try {
            FilterLogUpdater().ClearAll();
        } catch (const FilterLogUpdaterException& error) {
            LogError("%s", error.GetMessage());
        }
        rebaseRequested = true;
    }
    Event(PipeMessageCode::BackupSyncing);
    return 0;
}

std::int32_t BackupRun::SynchronizeMachine()
{
    const wxString fingerprint = GetEncryptionType() == 1 ? GetUserKeyFingerprint() : wxString();
    std::int64_t quota = -1;
    std::int32_t serverType = encryptionType;
    const std::int32_t info =
        server.MachineGetInfo(GetUserDisplayName(), GetQualifiedUsername(), GetPassword(), GetMachineId(),
                              GetAccountDomainSidHash(), GetAdapterAddressHash(), &quota, &serverType, fingerprint);
    if (info == ResultCode::EncryptionKeyMismatch) {
        LogMessage("Current encryption key does not match signature of previous encryption key; clearing.");
        DeleteUserKey(wxString());
        return info;
    }
    if (info == 0) {
        if (quota != -1)
            SetQuota(quota * 1024);
        encryptionType = serverType;
        const int stored = GetEncryptionType();
        if (encryptionType != 2 && encryptionType != stored) {
            LogMessage("Fetched encryption type from servers, setting in registry");
            SetEncryptionType(encryptionType);
        } else if (encryptionType == 2 && stored != 2) {
            LogMessage("Setting encryption type on servers...");
            encryptionType = stored;
            const std::int32_t set =
                server.MachineSetEncryption(GetQualifiedUsername(), GetPassword(), GetMachineId(), encryptionType);
            if (set != 0)
                return set;
        }
    } else if (!IsServerUnreachable(info)) {
        return info;
    }

    switch (encryptionType) {
    case 0:
        SetDefaultBlowfishKey(&key);
        break;
    case 1:
        if (!GetUserKey(&key, nullptr)) {
            LogError("User encryption set, but no key available");
            return ResultCode::NoEncryptionKey;
        }
        break;
    default:
        LogError("No encryption type set: %d", encryptionType);
        return ResultCode::NoEncryptionKey;
    }

    const std::int32_t synchronized = stages.synchronizeManifest(server, manifest, events);
    DeleteStaleManifestFiles();
    if (synchronized != 0)
        return synchronized;
    server.CloseConnections();

    if (rebaseDate.IsValid() && (!GetLastRebase().IsValid() || GetLastRebase() != rebaseDate)) {
        std::vector<wxString> names;
        manifest->GetFilesToRebase(names, rebaseDate.GetTicks());
        // The rebase date is recorded only with the states it set.
        if (!FileStateDb().SetFileStates(names, kFileStateBackedUp, true))
            return ResultCode::FileStateSyncFailed;
        SetLastRebase(rebaseDate);
    }
    return 0;
}

std::int32_t BackupRun::WaitForRecovery()
{
    FilterHandlerState& handler = GetFilterHandlerState();
    if (!handler.recoveryRunning.IsSet())
        return 0;
    Event(kFilterRecoveryWait);
    bool stopped = false;
    while (!handler.recoveryDone.Wait(kEventPoll))
        if ((stopped = IsStopRequested()))
            break;
    Event(kFilterRecoveryDone);
    return stopped ? CancelCode::User : 0;
}

std::int32_t BackupRun::SynchronizeJournal()
{
    // Without a running handler the run makes its passes itself.
    const bool handlerRuns = GetFilterHandler() != nullptr;
    for (int round = 0; round < 2; ++round) {
        if (const std::int32_t waited = WaitForRecovery(); waited != 0)
            return waited;
        if (round == 1)
            break;
        std::int32_t pass = 0;
        if (handlerRuns) {
            if (!WaitForFilterPass(RequestFilterPass(manifest.get()), pass))
                return CancelCode::User;
        } else {
            pass = ProcessFilterLog(true, manifest.get());
        }
        if (pass != 0 && (std::uint32_t(pass) >> 24) != 0xF0)
            return pass;
    }
    return 0;
}

void BackupRun::StartWalks()
{
    setsWalked = GetSetScan();
    filesystemWalked = GetFsScan();
    if (!setsWalked && !filesystemWalked)
        return;
    walks = std::make_unique<ScanWalksThread>(*configuration, setsWalked, filesystemWalked);
    if (walks->Run() != wxTHREAD_NO_ERROR) {
        // Slower but sound: the run walks once it has its journal.
        LogInfo("No thread to walk the disk beside the synchronisation.");
        walks.reset();
        setsWalked = filesystemWalked = false;
    }
}

std::int32_t BackupRun::FinishWalks()
{
    if (!walks)
        return 0;
    Event(PipeMessageCode::BackupScanning);
    while (!walks->WaitForEndUnlessStopped(kWalkWaitRound)) {
        if (IsStopRequested())
            return CancelCode::User;
    }
    walks->Wait();
    walks.reset();
    return IsStopRequested() ? CancelCode::User : 0;
}

void BackupRun::TakeSnapshot()
{
    // The run rebuilds the VSS file list from its own snapshot.
    StopInitVssFilesThread();
    if (GetOpenFile()) {
        if (!GetVssBackupSetSupport()) {
            DropVssBackupSets(*configuration);
        } else if (const WantedVssComponents wanted = GetSelectedVssComponents(*configuration, false);
                   !wanted.empty()) {
            Event(PipeMessageCode::SnapshotStart);
            snapshot = stages.takeSnapshot(*configuration, wanted, componentFiles);
            Event(PipeMessageCode::SnapshotEnd);
        }
    }
    filterLogLock = std::unique_lock(GetFilterHandlerState().filterLogLock);
    // Whatever was written up to the snapshot is in the change journal
    // before the run reads it.
    if (snapshot)
        ProcessFilterLog(false, nullptr);
}

std::int32_t BackupRun::ScanAndList()
{
    ScanCache scanCache;
    ChangesDb changes;
    for (const ChangedFile& directory : changes.GetCreatedDirectories(runStartFileTime))
        scanLimit.insert(DevicePathToLocalPath(DevicePath{directory.device, directory.filename}));
    // A full walk made beside the synchronisation covers the folders
    // created since and the shares connected: they are not walked again.
    const bool setScan = !setsWalked && GetSetScan();
    const bool fsScan = !filesystemWalked && GetFsScan();
    const bool vssScan = snapshot && GetVssScan();
    const bool setsToWalk = setScan || (!setsWalked && !scanLimit.empty());
    const bool filesystemToWalk = fsScan || (!filesystemWalked && !scanLimit.empty());
    if (setsToWalk || filesystemToWalk || vssScan)
        Event(PipeMessageCode::BackupScanning);
    ConcreteStatMachine attributes;
    if (setsToWalk)
        ScanBackupSets(setScan ? nullptr : &scanLimit, *configuration, attributes);
    if (IsStopRequested())
        return CancelCode::User;
    if (vssScan) {
        EnumerateVssBackupSetContents(scanCache, *snapshot, *configuration);
        const std::vector<BackupSet>& sets = configuration->GetSets().sets;
        for (const auto& [set, list] : componentFiles) {
            VssFileList rows;
            for (const VssComponentFile& file : list)
                rows.push_back(VssFileEntry{sets[set].guid, GetLivePath(file), file.size});
            // A list that was not stored is made again by the next run.
            if (!scanCache.SetVssFilesForSet(rows, sets[set].guid))
                SetVssScan(true);
        }
        if (IsStopRequested())
            return CancelCode::User;
    }
    if (filesystemToWalk)
        ScanFilesystem(*configuration, attributes, fsScan ? nullptr : &scanLimit);
    if (IsStopRequested())
        return CancelCode::User;
    Event(PipeMessageCode::BackupSelecting);
    // The component files' folders are watched beside the sets' own.
    PathSet watched;
    for (const auto& [set, list] : componentFiles)
        for (const VssComponentFile& file : list)
            watched.insert(file.liveDirectory);
    // Changes in paths the daemon was not told to watch are missed: the
    // next run then scans everything rather than trusting the journal. The
    // daemon is told even when the cache could not store the paths.
    const bool watchedStored = scanCache.SetVssWatchedPaths(watched);
    const bool daemonTold = UpdateFilterPaths(*configuration, watched);
    if (!watchedStored || !daemonTold) {
        SetSetScan(true);
        SetFsScan(true);
    }

    NameKeySet files;
    const RunSnapshotFiles snapshotFiles{snapshot.get(), componentFiles};
    simpleMapWritten =
        stages.listFiles(*configuration, scanCache, changes, runStartFileTime, snapshotFiles, files, snapshotPaths);
    files.insert(L"simple.map");
    files.insert(L"quib.log");
    if (IsStopRequested())
        return CancelCode::User;

    Event(PipeMessageCode::BackupCheckingStates);
    FileStateDb fileStates;
    NameKeySet rebaseList;
    if (!fileStates.SynchronizeWithManifest(*manifest, files, rebaseList))
        return IsStopRequested() ? CancelCode::User : ResultCode::FileStateSyncFailed;

    Event(PipeMessageCode::BackupListingFiles);
    const std::int64_t backupTime =
        snapshot ? snapshot->GetSnapshotTime(wxString()) : std::int64_t(GetCurrentFileTime());
    const ReconciliationInput input{files, rebaseRequested, rebaseList, failedShares, snapshotPaths, backupTime};
    choice = std::make_unique<ReconciliationOutput>();
    // A run with nothing to prepare never starts the preparation.
    std::int32_t started = 0;
    choice->filesAdded = [this, &started] { started = StartPreparation(); };
    const bool reconciled = stages.reconcile(input, *manifest, fileStates, history, *choice);
    choice->filesAdded = nullptr;
    choice->filesToPrepare.Close();
    if (IsStopRequested())
        return CancelCode::User;
    if (started != 0)
        return started;
    if (!reconciled)
        return ResultCode::FileStateSyncFailed;
    Event(PipeMessageCode::BackupTotals, choice->prepareTotal);
    Event(PipeMessageCode::SendTotalAdd, choice->sendTotal - choice->prepareTotal);

    nothingToDo = !HasPendingDeletions(fileStates, *manifest) && choice->filesToPrepare.empty() &&
                  !IsDue(GetLastSimpleMap());
    return IsStopRequested() ? CancelCode::User : 0;
}

std::int32_t BackupRun::StartPreparation()
{
    queue = std::make_unique<PreparedFileQueue>();
    PrepareFilesInput input{
        choice->filesToPrepare, *queue, history.GetFileDetails(), &key, events, snapshotPaths, {}, {}};
    if (snapshot)
        input.snapshot = snapshot->CreateSnapshotVolumeMap();
    // The run holds the filter-log lock: the pass runs without taking it.
    input.updateJournal = [] { ProcessFilterLog(false, nullptr); };
    preparation = stages.createPreparation(std::move(input));
    if (preparation->Run() != wxTHREAD_NO_ERROR) {
        LogError("Unable to start the preparation and sending threads.");
        preparation.reset();
        return ResultCode::FilesNotOpened;
    }
    return 0;
}

std::int32_t BackupRun::PrepareAndSend()
{
    if (!preparation) {
        if (const std::int32_t started = StartPreparation(); started != 0)
            return started;
    }
    auto sender = std::make_unique<SendFilesThread>(server, *queue, *manifest, events, &history, SleepUnlessStopped);
    if (sender->Run() != wxTHREAD_NO_ERROR) {
        LogError("Unable to start the preparation and sending threads.");
        StopAndJoin(*preparation);
        return ResultCode::FilesNotOpened;
    }
    // The sender ends last (it sends what the preparation queued) or first
    // on a failure; the wait ends with it or with the run's stop.
    while (!sender->WaitForEndUnlessStopped(kSenderWaitRound)) {
        if (IsStopRequested()) {
            // The sender is stopped beside the preparation, each on its own
            // thread, so neither waits for the other's queue.
            std::thread stopSender([&sender] { sender->RequestStop(); });
            StopAndJoin(*preparation);
            stopSender.join();
            return CancelCode::User;
        }
    }
    std::int32_t result = std::int32_t(reinterpret_cast<std::intptr_t>(sender->Wait()));
    if (result != 0) {
        StopAndJoin(*preparation);
    } else {
        result = std::int32_t(reinterpret_cast<std::intptr_t>(preparation->Wait()));
    }
    if (result == 0 && simpleMapWritten)
        SetLastSimpleMap(wxDateTime::Now());
    if (result == CancelCode::User)
        return result;
    // What the preparation and the sender freed, and the list, go back
    // before the vacuums and the history's save take their own.
    preparation.reset();
    choice.reset();
    HeapCompact(GetProcessHeap(), 0);
    Event(PipeMessageCode::SendSessionStart);
    FileStateDb().Vacuum();
    VacuumChangesDatabase();
    return result;
}

std::int32_t BackupRun::End(std::int32_t result)
{
    if (snapshot)
        result = CheckWriters(result);
    Event(PipeMessageCode::SendSessionStart);
    for (int index : {kSimpleMapFileIndex, kCompressedLogFileIndex}) {
        const wxString path = GetDataFilePath(index);
        if (GetFileAttributesW(path.wc_str()) != INVALID_FILE_ATTRIBUTES)
            DeleteFileW(path.wc_str());
    }
    // A stopped run ends with the reason agent control gave.
    if (result == CancelCode::User && cancelCode() != 0)
        result = cancelCode();
    if (result == ResultCode::ServerSilent)
        LogError("The servers stopped answering; the backup ends rather than wait for them again.");
    history.SetEnd(wxDateTime::Now());
    history.SetResult(result);
    // A run whose record is lost is no success; the row is written as soon
    // as there is room for it, with the result the run ends with.
    if (!history.Save() && result == 0) {
        result = ResultCode::WriteFailed;
        history.SetResult(result);
        (void)history.Save();
    }
    RotateLogFile();
    if (filterLogLock.owns_lock())
        filterLogLock.unlock();
    if (snapshot) {
        snapshot->BackupComplete(result == 0);
        snapshot->CheckWriterStatus(wxS("Final"));
        snapshot.reset();
    }
    CleanTempFiles();
    if (endEvents)
        endEvents->Push(std::make_unique<PipeMessage>(PipeMessageCode::BackupStop, result));
    LogMessage("Finished backup with code: 0x%08x %d%s", unsigned(result), GetProxyType(), NetworkFlagsText());
    OfferUpdate(result);
    return result;
}

std::int32_t BackupRun::CheckWriters(std::int32_t result)
{
    const std::vector<BackupSet>& sets = configuration->GetSets().sets;
    HistoryDetails& details = history.GetFileDetails();
    for (const auto& [set, list] : componentFiles) {
        HRESULT failure = S_OK;
        if (!snapshot->CheckBackupSetComponents(sets[set], failure) || failure >= 0)
            continue;
        for (const VssComponentFile& file : list)
            if (HistoryFileDetail* detail = details.find(GetLivePath(file)))
                detail->flags |= kDetailWriterFailed;
        if (result == 0)
            result = ResultCode::VssWriterFailed;
    }
    return result;
}

void BackupRun::OfferUpdate(std::int32_t result)
{
    const bool required = updateRequired || result == ResultCode::ClientUpgradeRequired;
    if (result == ResultCode::ClientUpgradeRequired)
        SetLastRequiredVersion(updateRequired ? latestClientVersion : std::int64_t(GetProductVersion()));
    if (updateUrl.empty())
        return;
    // The service only fetches and checks the update; a client offers to
    // start it. What the servers say of it must be what its publisher
    // signed: the version, and the command's arguments.
    UpdateManifest manifest;
    const wxString path = server.DownloadUpdate(updateUrl, updateHash, GetUpdateKeyPath(), manifest);
    if (path.empty() || !endEvents)
        return;
    if (manifest.version != std::uint64_t(latestClientVersion)) {
        LogError("Refused update %s: the servers name version %s, its manifest %s", updateUrl,
                 FormatVersion(std::uint64_t(latestClientVersion)), FormatVersion(manifest.version));
        return;
    }
    const wxString command = FormatMessageText(updateCommand.wc_str(), {path});
    if (!IsSignedUpdateCommand(command, path, manifest)) {
        LogError("Refused update command %s: its arguments are not the signed ones", command);
        return;
    }
    endEvents->Push(std::make_unique<UpdatePipeMessage>(latestClientVersion, required, command));
}
