/*
 * Runs the build of the VSS file list on a background thread and keeps the state that successive
 * threads share. Starting a thread first stops the one before it; the thread's Work decides
 * whether a build is still needed and calls BuildVssFileList, which adds missing sets, takes a
 * snapshot of the named components and passes the session to EnumerateVssBackupSetContents. That
 * function gathers all rows in memory and stores them in the scan cache at the end.
 */
#include "vss/file_list/vss_file_list.h"

#include "platform/system/tick_count.h"
#include "platform/system/uuid_from_string.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/state_keys.h"
#include "runtime/threads/stop_utils.h"
#include "stores/config/configuration_store.h"
#include "stores/scan/scan_cache.h"
#include "vss/backup_sets/vss_folder_index.h"
#include "vss/session/component_files.h"
#include "vss/session/vss_backup.h"

#include <mutex>

namespace {

struct VssFileListState {
    // Guards the thread pointer; taken again by a start that stops the
    // previous thread. A build takes no lock: one thread runs at a time, so
    // a stop can ask it to stop while it builds.
    std::recursive_mutex lock;
    // Owned here, and set only once the thread has been started successfully; null means that
    // there is nothing to stop.
    InitVssFilesThread* thread = nullptr;
    // Written by the one thread that runs, read by the next after it was
    // joined: GetTickCount at the end of the last build, 0 before the first.
    DWORD lastFinish = 0;
    bool lastResult = false;
};

VssFileListState& State()
{
    static VssFileListState state;
    return state;
}

} // namespace

InitVssFilesThread::InitVssFilesThread(bool onlyIfNewSets)
    : StoppableThread(wxTHREAD_JOINABLE), onlyIfNewSets(onlyIfNewSets)
{
}

wxThread::ExitCode InitVssFilesThread::Work()
{
    VssFileListState& state = State();
    const DWORD start = GetTickCount();
    // A stop that arrives before any work still resets the scanning state.
    if (IsStopRequested()) {
        SetVssScanning(0);
        return 0;
    }
    // The signed difference survives the tick counter's wrap after about 49.7 days: start 0x10 and
    // lastFinish 0xFFFFFFF0 give 32, so this thread started after the last build. Start 1000 and
    // lastFinish 1500 give -500: a build ended after this thread had started, and it is repeated
    // only if it failed and a full build was asked for.
    const bool noBuildSinceStart = state.lastFinish == 0 || static_cast<std::int32_t>(start - state.lastFinish) >= 0;
    if (noBuildSinceStart || (!onlyIfNewSets && !state.lastResult)) {
        state.lastResult = BuildVssFileList(onlyIfNewSets);
        // BuildVssFileList can return early with the state still at 2, so it is put back here for
        // every outcome.
        SetVssScanning(0);
        state.lastFinish = GetTickCount();
    }
    return 0;
}

// The lock is held from the stop to the storing of the new pointer, so two starts cannot both
// leave a thread behind. StopInitVssFilesThread locks again, hence the recursive mutex.
void StartInitVssFilesThread(bool onlyIfNewSets)
{
    VssFileListState& state = State();
    const std::lock_guard lock(state.lock);
    StopInitVssFilesThread();
    auto* thread = new InitVssFilesThread(onlyIfNewSets);
    if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR) {
        delete thread;
        return;
    }
    state.thread = thread;
}

// The lock is held during the wait for the thread, so Work and whatever it calls must not take it,
// or both would wait forever.
void StopInitVssFilesThread()
{
    VssFileListState& state = State();
    const std::lock_guard lock(state.lock);
    if (!state.thread)
        return;
    state.thread->RequestStop();
    delete state.thread;
    state.thread = nullptr;
}

bool BuildVssFileList(bool onlyIfNewSets)
{
    ConfigurationStore configuration;
    if (!configuration.IsLoaded()) {
        LogError("Unable to load configuration to build VSS file list: %s", wxS("conf.dat could not be loaded"));
        return false;
    }
    VssBackup session;
    if (!session.InitializeForBackup()) {
        LogError("Could not build VSS file list - VSS initialization failed");
        return false;
    }
    bool newSets = false;
    // With imposed sets the call is skipped altogether, so none are added.
    if (!GetForceSets() && session.AddVssBackupSets(configuration)) {
        // Sets not saved are found and added again by the next build.
        (void)configuration.Save();
        newSets = true;
    }
    SetVssScanning(2);
    if (onlyIfNewSets && !newSets)
        return false;
    // Passing true includes unselected sets, since the list shows what a set holds whether or not
    // it is backed up.
    const std::map<wxString, std::vector<wxString>> wanted = GetSelectedVssComponents(configuration, true);
    if (wanted.empty())
        return false;
    // Writers and components have to be added between StartSnapshotSet and DoSnapshotSet, which
    // acts on what was added.
    if (!session.StartSnapshotSet(true)) {
        LogError("Could not build VSS file list - snapshot start failed");
        return false;
    }
    for (const auto& [writerText, components] : wanted) {
        VSS_ID writer{};
        UuidFromStringW(writerText.wc_str(), &writer);
        // An empty list asks for the whole writer, and the loop after it then does nothing.
        if (components.empty())
            session.AddWriter(writer, true, true);
        for (const wxString& component : components)
            session.AddComponent(writer, component, true, true);
    }
    if (!session.DoSnapshotSet()) {
        LogError("Could not build VSS file list - snapshot finish failed");
        return false;
    }
    ScanCache cache;
    EnumerateVssBackupSetContents(cache, session, configuration);
    return true;
}

bool EnumerateVssBackupSetContents(ScanCache& cache, VssBackup& session, ConfigurationStore& configuration)
{
    LogMessage("Enumerating VSS backup set contents...");
    VssFolderIndex index;
    // The index holds positions in the set list, so no set may be added or removed until the rows
    // are built.
    BuildVssFolderIndex(configuration, index);
    const std::vector<BackupSet>& sets = configuration.GetSets().sets;
    VssFileList rows;
    for (const VssWriterInfo& writer : session.GetWriters()) {
        for (const VssComponentInfo& component : writer.components) {
            if (!component.selected)
                continue;
            // An entry naming the component goes before the writer's "*" entry, so each component
            // is listed under one set only.
            const std::optional<size_t> set = FindVssFolderSet(writer, component.componentName, index);
            if (!set)
                continue;
            VssComponentFileList files;
            session.CollectComponentFiles(component, files, writer.excludes);
            // Checked once per listed component, after its files are collected. The rows are still
            // local, so leaving here keeps the cached list as it was.
            if (IsStopRequested())
                return false;
            for (const VssComponentFile& file : files)
                rows.push_back(VssFileEntry{sets[*set].guid, GetLivePath(file), file.size});
        }
    }
    // The flags are cleared only after the rows are stored; if storing fails, the scan stays
    // marked as due.
    if (!cache.SetVssFiles(rows))
        return false;
    SetVssScan(false);
    SetVssScanning(0);
    return true;
}
