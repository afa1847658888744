/*
 * Builds an event from a flag, a mutex and a condition variable. The flag remembers a Set made
 * before the Wait, so it is not lost.
 */
#include "service/filter/sync_event.h"

void SyncEvent::Set()
{
    {
        std::lock_guard lock(mutex);
        signalled = true;
    }
    changed.notify_all();
}

void SyncEvent::Reset()
{
    std::lock_guard lock(mutex);
    signalled = false;
}

bool SyncEvent::IsSet() const
{
    std::lock_guard lock(mutex);
    return signalled;
}

bool SyncEvent::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, timeout, [this] { return signalled; }))
        return false;
    // Cleared under the same lock, so one Set releases only one waiter.
    if (!manualReset)
        signalled = false;
    return true;
}
