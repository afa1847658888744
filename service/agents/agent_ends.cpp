#include "service/agents/agent_ends.h"

#include "runtime/threads/stop_utils.h"

#include <condition_variable>
#include <mutex>

namespace {

std::mutex announcementLock;
std::condition_variable_any announced;

} // namespace

void AnnounceAgentEnd()
{
    // Taken once so that a waiter that found the lock still held is waiting
    // by now and hears the notification.
    { const std::lock_guard guard(announcementLock); }
    announced.notify_all();
}

bool WaitForAgentEnd(unsigned long milliseconds, const std::function<bool()>& ready)
{
    std::unique_lock guard(announcementLock);
    return WaitUnlessStopped(announced, guard, milliseconds, ready);
}
