/*
 * Keeps one state and at most one logind inhibitor for the whole process, both changed under
 * stateLock. Closing the inhibitor's descriptor is what gives the lock back.
 */
#include "platform/services/execution_state.h"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace {

std::mutex stateLock;
EXECUTION_STATE current = ES_CONTINUOUS;
int inhibitor = -1; // guarded by stateLock

// logind's Inhibit: the descriptor that holds the lock, or -1.
int TakeSleepInhibitor()
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return -1;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int held = -1;
    if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss", "sleep", "vantor",
                           "A backup is running", "block") >= 0) {
        int descriptor = -1;
        // The reply's descriptor belongs to the message: keep a copy.
        if (sd_bus_message_read(reply, "h", &descriptor) >= 0 && descriptor >= 0)
            held = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    }
    // Freeing the reply closes its own descriptor; the copy in held stays open.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return held;
}

} // namespace

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE state)
{
    // Held across the bus call too, so that two callers cannot each take an inhibitor and lose
    // one.
    std::lock_guard guard(stateLock);
    const EXECUTION_STATE previous = current;
    // Without ES_CONTINUOUS the call only reports the state.
    if (state & ES_CONTINUOUS) {
        const bool awake = (state & ES_SYSTEM_REQUIRED) != 0;
        // A repeated request keeps the inhibitor it has; after a failed attempt the next request
        // tries again.
        if (awake && inhibitor < 0)
            inhibitor = TakeSleepInhibitor();
        if (!awake && inhibitor >= 0) {
            close(inhibitor);
            inhibitor = -1;
        }
        current = state;
    }
    return previous;
}
