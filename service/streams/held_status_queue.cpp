/*
 * Collects events in held and passes them to the target in one PushAll. No timer runs: the age of
 * the oldest event is tested only when another is pushed.
 */
#include "service/streams/held_status_queue.h"

#include "runtime/threads/time_utils.h"

void HeldStatusQueue::Push(std::unique_ptr<PipeMessageBase> event)
{
    if (!target)
        return;
    // Events at 0, 20 and 50 ms go on together at the third, since 50 - 0 reaches the limit.
    const std::int64_t now = GetCurrentTimeMs();
    if (held.empty())
        oldestAt = now;
    held.push_back(std::move(event));
    // A clock set back must not hold the events until it catches up.
    if (now - oldestAt >= kForwardMilliseconds || now < oldestAt)
        Forward();
}

void HeldStatusQueue::PushProgress(PipeMessageCode code, std::int64_t bytes, std::uint32_t milliseconds)
{
    if (target)
        Push(MakeProgressEvent(code, bytes, milliseconds));
}

void HeldStatusQueue::Forward()
{
    if (target)
        target->PushAll(held);
}
