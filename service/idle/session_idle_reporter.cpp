/*
 * Runs in a user session and publishes the display's last input time to the service through a
 * shared 32-bit tick. Run first waits for the display to open, then samples its idle time every
 * pass. Each pause is a wait on the service process, so the program ends promptly when the service
 * does.
 */
#include "service/idle/session_idle_reporter.h"

#include "platform/input/display_idle.h"
#include "platform/process/session_program.h"
#include "platform/process/shared_value.h"
#include "platform/system/tick_count.h"
#include "runtime/log/log.h"

#include <climits>

namespace {

constexpr DWORD kPassMilliseconds = 250;
// The display may come up only after the logon that started the reporter:
// it is tried once a second, for at most 30 s.
constexpr DWORD kDisplayRetryMilliseconds = 1000;
constexpr ULONGLONG kDisplayWaitMilliseconds = 30000;

int Descriptor(long long value)
{
    // Values that do not fit a descriptor become -1, so they are not cut down to some other
    // number.
    return value >= 0 && value <= INT_MAX ? int(value) : -1;
}

} // namespace

void StoreNewerTick(std::atomic<std::uint32_t>& shared, std::uint32_t tick, std::uint32_t now)
{
    std::uint32_t stored = shared.load();
    // The smaller age wins: at now 5, tick 0xFFFFFFFE (age 7) replaces 0xFFFFFFF0 (age 21). A
    // failed exchange reloads stored, so the ages are compared again with what another reporter
    // just wrote.
    while ((stored == 0 || now - tick < now - stored) && !shared.compare_exchange_weak(stored, tick)) {
    }
}

SessionIdleReporter::SessionIdleReporter(int processId, long long sharedValue, long long serviceProcess,
                                         ServiceWait wait)
    : processId(processId), serviceProcess(Descriptor(serviceProcess)), serviceWait(std::move(wait))
{
    if (Descriptor(sharedValue) >= 0)
        shared = SharedValue::Attach(Descriptor(sharedValue));
    if (!serviceWait) {
        // Copied to a local so that the lambda holds the number and not this object.
        const int descriptor = this->serviceProcess;
        serviceWait = [descriptor](DWORD milliseconds) {
            return WaitForProcessDescriptor(descriptor, milliseconds) != WAIT_TIMEOUT;
        };
    }
}

SessionIdleReporter::~SessionIdleReporter()
{
    CloseProcessDescriptor(serviceProcess);
}

int SessionIdleReporter::Run()
{
    if (!shared) {
        LogSysError("Unable to map the idle value of service process %d", processId);
        return 2;
    }
    DisplayIdle display;
    const ULONGLONG deadline = GetTickCount64() + kDisplayWaitMilliseconds;
    while (!display.Open()) {
        if (GetTickCount64() >= deadline) {
            LogError("Unable to open the session's display.");
            return 2;
        }
        if (serviceWait(kDisplayRetryMilliseconds))
            return 0;
    }
    for (;;) {
        if (serviceWait(kPassMilliseconds))
            return 0;
        DWORD idle = 0;
        if (display.GetIdleMilliseconds(idle)) {
            // One reading serves both as the base of the tick and as the reference for the ages.
            const DWORD now = GetTickCount();
            StoreNewerTick(shared->Value(), now - idle, now);
        }
    }
}
