/*
 * Builds manual-reset events on an eventfd. CreateEventW wraps a new descriptor in an EventObject,
 * which owns it; SetEvent and ResetEvent turn the handle back into that object and change its
 * state under its mutex. Waiters never touch the flag: they poll a duplicate of the descriptor.
 */
#include "platform/io/event.h"

#include "platform/base/last_error.h"
#include "platform/io/completion_port_core.h"

#include <fcntl.h>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The eventfd's counter is non-zero exactly while the event is signalled, so
// the descriptor is readable exactly then.
class EventObject : public WaitableObject {
public:
    explicit EventObject(int descriptor) : descriptor(descriptor) {}
    ~EventObject() override { close(descriptor); }

    bool Set()
    {
        std::lock_guard lock(mutex);
        // Setting an event that is already set succeeds without a write, so the counter never goes
        // above 1.
        if (!signalled) {
            const std::uint64_t one = 1;
            if (write(descriptor, &one, sizeof one) != sizeof one)
                return FailWithErrno();
            signalled = true;
        }
        return true;
    }

    bool Reset()
    {
        std::lock_guard lock(mutex);
        if (signalled) {
            std::uint64_t counter;
            // One read takes the counter back to zero. The flag guarantees there is something to
            // read; on a zero counter the non-blocking read would fail with EAGAIN.
            if (read(descriptor, &counter, sizeof counter) != sizeof counter)
                return FailWithErrno();
            signalled = false;
        }
        return true;
    }

    int DuplicateWaitDescriptor() override
    {
        // The duplicate refers to the same eventfd, so later sets and resets show through it, and
        // it may outlive this object.
        const int duplicate = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0)
            FailWithErrno();
        return duplicate;
    }

private:
    const int descriptor;
    std::mutex mutex;
    bool signalled = false; // guarded by mutex
};

EventObject* AsEvent(HANDLE handle)
{
    // INVALID_HANDLE_VALUE points at no object, so it must be sorted out before dynamic_cast looks
    // at it.
    auto* event = (handle && handle != INVALID_HANDLE_VALUE) ? dynamic_cast<EventObject*>(handle) : nullptr;
    if (!event)
        SetLastError(ERROR_INVALID_HANDLE);
    return event;
}

} // namespace

HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, const wchar_t* name)
{
    if (!manualReset || name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int descriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (descriptor < 0) {
        FailWithErrno();
        return nullptr;
    }
    auto* event = new EventObject(descriptor);
    if (initialState && !event->Set()) {
        delete event;
        return nullptr;
    }
    return event;
}

BOOL SetEvent(HANDLE handle)
{
    EventObject* event = AsEvent(handle);
    return event && event->Set() ? TRUE : FALSE;
}

BOOL ResetEvent(HANDLE handle)
{
    EventObject* event = AsEvent(handle);
    return event && event->Reset() ? TRUE : FALSE;
}
