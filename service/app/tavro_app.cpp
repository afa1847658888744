/*
 * Brings up the service's long-lived threads and takes them down so that shared objects outlast
 * their users. The pipe server is the hub: the agents and the network monitor are given its
 * broadcast queue, and the idle monitor its loop. It therefore starts before them, and at stop its
 * loop ends early while the object itself stays until the agents have been joined.
 */
#include "service/app/tavro_app.h"

#include "net/net.h"
#include "net/reply_codes.h"
#include "platform/process/process_priority.h"
#include "platform/reed_solomon/reed_solomon.h"
#include "platform/security/data_protection.h"
#include "platform/security/privileges.h"
#include "platform/system/pending_operations.h"
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/process_section.h"
#include "runtime/settings/state_keys.h"
#include "runtime/system/platform_description.h"
#include "runtime/system/volume_map.h"
#include "runtime/temp/temp.h"
#include "runtime/threads/stop_utils.h"
#include "service/agents/agent_control.h"
#include "service/filter/filter_handler.h"
#include "service/app/backup_privileges.h"
#include "service/app/secure_service_access.h"
#include "service/app/service_instance_lock.h"
#include "service/pipe/pipe_server_thread.h"
#include "service/idle/session_idle_monitor.h"
#include "service/network/nla_thread.h"
#include "service/scheduler/scheduler_thread.h"
#include "stores/state/state_database.h"
#include "vss/file_list/vss_file_list.h"
#include "vss/providers/snapshot_sweep.h"
#include "vss/restore/staging_folders.h"

// Defines the application factory and wxGetApp without a main function; wxEntryStart creates the
// object through that factory.
wxIMPLEMENT_APP_NO_MAIN(TavroApp);

namespace {

// The level of the one-time start-up steps of this version.
constexpr int kUpgradeLevel = 1840;

// A move or deletion left for this start that failed, or was refused
// because a folder on its path had become a link: worth an administrator's
// look either way.
void LogFailedPendingOperation(const PendingOperation& operation, DWORD error)
{
    // Names the first path only, so an operation must carry at least one.
    const wxString text = wxString::Format("Unable to carry out the operation '%c' on '%s' left for the service's start",
                                           char(operation.kind), wxString(operation.paths.front()));
    // The text goes in as an argument, so a percent sign in a path is not read as a format.
    LogError("%s", AppendSystemError(text, error));
}

} // namespace

// Defined here, as is the destructor, because the unique_ptr member needs the full
// SessionIdleMonitor type, which the header only declares.
TavroApp::TavroApp() = default;

TavroApp::~TavroApp() = default;

// The null of a failed start lands in the caller's member, and the stop later skips that thread.
template <typename Thread>
Thread* TavroApp::RunThread(Thread* thread, const char* name)
{
    if (thread->Run() == wxTHREAD_NO_ERROR)
        return thread;
    LogError("Unable to start the %s thread.", name);
    delete thread;
    return nullptr;
}

// Joins before deleting, so the thread no longer uses its object. The reference lets it clear the
// caller's member, which makes a second call do nothing.
template <typename Thread>
void TavroApp::DeleteThread(Thread*& thread)
{
    if (!thread)
        return;
    StopAndJoin(*thread);
    delete thread;
    thread = nullptr;
}

bool TavroApp::OnInit()
{
    rs_global_init();
    LogMessage("%s service is starting... (version %s)", LoadBrandingText(1000), FormatProductVersion(L'.'));
    LogMessage("Client operating system is %s", FormatPlatformValues());
    // Before anything of the machine folder is touched.
    if (!TakeServiceInstanceLock())
        return false;
    // What a system-state restore left for the next start (as Windows does
    // while it boots): before anything reads the files and keys concerned.
    if (!RunPendingOperations(LogFailedPendingOperation))
        LogSysError("Unable to carry out every operation left for the service's start");
    if (!SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS))
        LogSysError("Unable to lower the service's priority");
    EnableBackupPrivileges();
    InitTempDirectory();
    LogInfo("Using temp location: %s", GetTempDirectory());
    InitializeNetwork();
    if (!PrepareStateDb()) {
        LogError("Failed to prepare the state database");
        return false;
    }
    RefreshVolumeMap();
    // A stored level of 1839 runs the set-up; 1840 or more skips it.
    if (GetUpgradeLevel() < kUpgradeLevel) {
        SecureServiceAccess();
        SetUpgradeLevel();
    }
    // Before any session of this run: snapshots of a run that died.
    DeleteLeftoverSnapshots();
    // With open-file and backup set support on, the scan option starts the thread with false. With
    // the scan off it starts with true, unless sets are forced; then it does not start.
    if (GetOpenFile() && GetVssBackupSetSupport() && (GetVssScan() || !GetForceSets()))
        StartInitVssFilesThread(!GetVssScan());
    RegisterShellExtensions();

    // The start goes on without a filter handler, but not without the pipe server, whose queue and
    // loop are used right below.
    filterHandler = RunThread(new FilterHandler, "filter handler");
    pipeServer = RunThread(new PipeServerThread(restores), "pipe server");
    if (!pipeServer)
        return false;
    SyncQueue<PipeMessageBase>* const events = &pipeServer->GetBroadcastQueue();
    SetAgentEventQueue(events);
    if (!IsWindows2000())
        nla = RunThread(new NlaThread(events), "network monitor");
    // Null on Windows 2000 or when the thread did not start.
    SetNetworkMonitor(nla);
    idleMonitor = std::make_unique<SessionIdleMonitor>(&pipeServer->GetLoop());
    SchedulerSources sources;
    // The lambda keeps a plain pointer to the monitor thread, so the scheduler must be gone before
    // that thread is deleted. Without a monitor the source is left unset.
    if (NlaThread* const network = nla)
        sources.network = [network] { return NetworkState{network->IsConnected(), network->IsInternetReachable()}; };
    scheduler = RunThread(new SchedulerThread(std::move(sources), SchedulerPassMilliseconds()), "scheduler");
    restores.StartIfNone(true);
    PrepareEveryAccountProtectFolder();
    CleanTempFiles();
    DeleteRestoreStagingDirs();
    return true;
}

void TavroApp::StopServiceThreads()
{
    LogMessage("Service is stopping...");
    DisableBackupPrivilege();
    // First, because its network source calls into the monitor thread deleted next.
    DeleteThread(scheduler);
    // Withdrawn before the delete, so the shared pointer does not outlive the thread.
    SetNetworkMonitor(nullptr);
    DeleteThread(nla);
    if (idleMonitor)
        idleMonitor->Close();
    // Ends the loop and waits for the thread, but keeps the object: the agents still hold its
    // broadcast queue until they are joined further down.
    if (pipeServer) {
        pipeServer->GetLoop().Quit();
        pipeServer->Wait();
    }
    // Its device drain ran on the loop, which has ended now.
    idleMonitor.reset();
    restores.Stop();
    {
        // Stopping agents that do not run is no news.
        const ScopedLogSuppression quiet;
        StopBackup(CancelCode::Shutdown, StopWait::Join);
        StopRestore(CancelCode::Shutdown, StopWait::Join);
        StopBandwidthTest(StopWait::Join);
        StopVssRestore(StopWait::Join);
    }
    // The agents are joined by now; the queue is withdrawn before the pipe server that owns it is
    // deleted.
    SetAgentEventQueue(nullptr);
    delete pipeServer;
    pipeServer = nullptr;
    DeleteThread(filterHandler);
    StopInitVssFilesThread();
    CleanUpSsl();
    CleanTempFiles();
    DeleteRestoreStagingDirs();
    DeleteSettingsSections();
    UnloadBrandingLibrary();
    // Pairs with rs_global_init at the top of OnInit and comes after the threads and agents have
    // been stopped.
    rs_global_free();
}

void StopServiceThreads()
{
    // Goes through wxGetApp, so the application object must exist when this is called.
    wxGetApp().StopServiceThreads();
}
