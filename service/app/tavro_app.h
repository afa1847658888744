// TavroApp: the service's application object. The base library creates it
// when the service (or console mode) starts the library; OnInit brings up
// every long-lived thread of the service, and StopServiceThreads takes them
// down again in a fixed order. The service has no main loop of its own: it
// lives in these threads.
//
// Start order: the operations a system-state restore left for this start,
// privileges, temporary folder, network, state database, volumes, the
// one-time least-privilege set-up, the snapshots a crashed run left, the
// VSS file list when due, extension builds, then the filter handler, the
// pipe server, the network monitor, the session idle monitor, the
// scheduler and the restores thread; last, temporary files and stale
// restore staging folders. Stop order: the scheduler, the network monitor,
// the idle monitor, the pipe server's loop, the restores thread, the
// agents (with cancel code -30; a VSS restore ends after its current
// component, since its events go to the pipe server's queue), the pipe
// server itself, the filter handler, the VSS file list, TLS, temporary
// files and stale restore staging folders, settings, branding.
//
// Thread-safety: OnInit and StopServiceThreads run on the service's start
// and stop threads, never at once; the restores thread's record has its own
// lock (the application lock).
#pragma once

#include "service/threads/restores_thread.h"

#include <wx/app.h>

#include <memory>

class FilterHandler;
class NlaThread;
class PipeServerThread;
class SchedulerThread;
class SessionIdleMonitor;

class TavroApp : public wxAppConsole {
public:
    TavroApp();
    ~TavroApp() override;

    // False stops the service at once (the state database could not be
    // prepared, or the pipe thread could not start).
    bool OnInit() override;
    void StopServiceThreads();

    // Null before OnInit and after the stop.
    SessionIdleMonitor* GetSessionIdleMonitor() { return idleMonitor.get(); }

private:
    // Runs thread, or deletes it and logs (null).
    template <typename Thread>
    static Thread* RunThread(Thread* thread, const char* name);
    template <typename Thread>
    static void DeleteThread(Thread*& thread);

    RestoresThreadHolder restores;
    FilterHandler* filterHandler = nullptr;
    PipeServerThread* pipeServer = nullptr;
    NlaThread* nla = nullptr;
    std::unique_ptr<SessionIdleMonitor> idleMonitor;
    SchedulerThread* scheduler = nullptr;
};

wxDECLARE_APP(TavroApp);

// The stop routine: on the service's stop control and at the end of
// console mode.
void StopServiceThreads();
