// NlaThread: the network-connectivity monitor. It keeps two flags current,
// connected (a network exists) and internet (the internet is reachable),
// for the scheduler's network gate, and announces each change to every pipe
// client with PipeMessage code 79 (NetworkState: value64 1 when connected,
// value2 1 with internet).
//
// Two paths read the network list (platform/network/network_list.h). The
// event path subscribes to its change notices: it sends the flags once at
// start, whatever they are, and then each change through
// ConnectionEventsSink. When the list cannot be opened the thread polls:
// it reads the list, sends the flags only when they changed, and waits for
// a notice in polls 100 ms apart; a list that cannot be opened is retried
// every 5 s, each distinct error logged once.
//
// The application registers its monitor once it runs, so that a backup run
// can log the flags, and takes it back before deleting it.
//
// Thread-safety: a joinable thread owned by the application object; the
// flags are read from any thread without a lock, the registered monitor's
// under the registration's lock.
#pragma once

#include "platform/base/win_types.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "runtime/threads/stoppable_thread.h"

#include <atomic>

class NlaThread;

// Receives connectivity changes on the monitor's thread.
class ConnectionEventsSink {
public:
    explicit ConnectionEventsSink(NlaThread& thread) : thread(thread) {}
    // connected = flags not 0; internet = IPv4 internet (0x40).
    void ConnectivityChanged(DWORD connectivityFlags);

private:
    NlaThread& thread;
};

class NlaThread : public StoppableThread {
public:
    explicit NlaThread(SyncQueue<PipeMessageBase>* events);

    bool IsConnected() const { return connected; }
    bool IsInternetReachable() const { return internet; }

protected:
    ExitCode Work() override;

private:
    friend class ConnectionEventsSink;

    // False when the list could not be opened (go and poll).
    bool RunEventPath();
    void RunPollingPath();
    void Store(bool isConnected, bool hasInternet);
    void PushNetworkState();

    SyncQueue<PipeMessageBase>* const events;
    std::atomic<bool> connected{false};
    std::atomic<bool> internet{false};
};

// Registers the service's monitor; null takes it back.
void SetNetworkMonitor(const NlaThread* monitor);
// The registered monitor's flags; false when none is registered.
bool GetNetworkMonitorFlags(bool& connected, bool& internet);
