/*
 * Watches network connectivity on its own thread and queues a state message for the pipe clients.
 * Work tries the event path first and falls back to polling only if the network list cannot be
 * opened. Both paths store the two flags before they push, because the message is built from the
 * stored flags. A separate registration lets other code read the flags of the current monitor.
 */
#include "service/network/nla_thread.h"

#include "platform/network/network_list.h"
#include "runtime/log/log.h"

#include <memory>
#include <mutex>
#include <optional>

namespace {

constexpr DWORD kChangePollMilliseconds = 100;
constexpr unsigned long kRetryMilliseconds = 5000;

bool HasInternet(DWORD connectivityFlags)
{
    // Only IPv4 counts: a machine with nothing but IPv6 internet is connected, yet without
    // internet here.
    return (connectivityFlags & NLM_CONNECTIVITY_IPV4_INTERNET) != 0;
}

struct MonitorRegistration {
    std::mutex lock;
    const NlaThread* monitor = nullptr;
};

MonitorRegistration& Registration()
{
    static MonitorRegistration registration;
    return registration;
}

} // namespace

void SetNetworkMonitor(const NlaThread* monitor)
{
    MonitorRegistration& registration = Registration();
    const std::lock_guard guard(registration.lock);
    registration.monitor = monitor;
}

bool GetNetworkMonitorFlags(bool& connected, bool& internet)
{
    MonitorRegistration& registration = Registration();
    // The lock covers the reads of the flags too. Once SetNetworkMonitor(nullptr) returns, no
    // reader here is still using the old monitor, and it can be deleted.
    const std::lock_guard guard(registration.lock);
    if (!registration.monitor)
        return false;
    connected = registration.monitor->IsConnected();
    internet = registration.monitor->IsInternetReachable();
    return true;
}

void ConnectionEventsSink::ConnectivityChanged(DWORD connectivityFlags)
{
    thread.Store(connectivityFlags != 0, HasInternet(connectivityFlags));
    thread.PushNetworkState();
}

NlaThread::NlaThread(SyncQueue<PipeMessageBase>* events) : StoppableThread(wxTHREAD_JOINABLE), events(events)
{
}

wxThread::ExitCode NlaThread::Work()
{
    if (!RunEventPath())
        RunPollingPath();
    return nullptr;
}

void NlaThread::Store(bool isConnected, bool hasInternet)
{
    connected = isConnected;
    internet = hasInternet;
}

void NlaThread::PushNetworkState()
{
    events->Push(std::make_unique<PipeMessage>(PipeMessageCode::NetworkState, std::int64_t(connected ? 1 : 0),
                                               std::int32_t(internet ? 1 : 0)));
}

bool NlaThread::RunEventPath()
{
    const std::unique_ptr<NetworkList> list = OpenNetworkList();
    if (!list)
        return false;
    DWORD flags = 0;
    // Stays empty if the first read fails, so the next successful read after a change differs from
    // it and is announced, even with flags 0.
    std::optional<DWORD> delivered;
    if (list->GetConnectivity(&flags)) {
        Store(flags != 0, HasInternet(flags));
        delivered = flags;
    }
    PushNetworkState();
    ConnectionEventsSink sink(*this);
    // WaitForStop returns false once the thread is to stop. With 0 it does not pause; the loop's
    // pace comes from the 100 ms wait on the list.
    while (WaitForStop(0)) {
        const NetworkChange change = list->WaitForChange(kChangePollMilliseconds);
        if (change == NetworkChange::Failed) {
            LogError("Wait failed in NLM thread: %d", int(GetLastError()));
            break;
        }
        // Notices come for every change of the tables; only a change of the
        // connectivity is news.
        if (change == NetworkChange::Changed && list->GetConnectivity(&flags) && delivered != flags) {
            delivered = flags;
            sink.ConnectivityChanged(flags);
        }
    }
    return true;
}

void NlaThread::RunPollingPath()
{
    // Only the last logged code is kept: errors 5, 5, 7, 5 give three log lines. WSAEACCES is not
    // logged at all.
    DWORD lastLoggedError = 0;
    for (;;) {
        std::unique_ptr<NetworkList> list;
        while (!(list = OpenNetworkList())) {
            const DWORD error = GetLastError();
            if (error != lastLoggedError && error != WSAEACCES) {
                LogError("Unable to enumerate network connections: %d", int(error));
                lastLoggedError = error;
            }
            if (!WaitForStop(kRetryMilliseconds))
                return;
        }
        if (!WaitForStop(0))
            return;

        DWORD flags = 0;
        if (!list->GetConnectivity(&flags)) {
            LogError("Error enumerating network connections: %d\r\n", int(GetLastError()));
            // A failed read counts as no network, so clients are told of a disconnection if the
            // flags said otherwise.
            flags = 0;
        }
        const bool isConnected = flags != 0;
        const bool hasInternet = HasInternet(flags);
        // Both flags start false, so a machine that is offline from the start sends nothing on
        // this path.
        if (isConnected != connected || hasInternet != internet) {
            Store(isConnected, hasInternet);
            PushNetworkState();
        }

        for (;;) {
            if (!WaitForStop(0))
                return;
            // A timeout stays in this inner loop. A change or a failure leaves it, and the outer
            // loop opens a new list and reads the flags afresh.
            const NetworkChange change = list->WaitForChange(kChangePollMilliseconds);
            if (change == NetworkChange::Changed)
                break;
            if (change == NetworkChange::Failed) {
                LogError("Failed to check if network connections have changed: %d", int(GetLastError()));
                break;
            }
        }
    }
}
