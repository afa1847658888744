/*
 * Pops a broadcast and folds it into the status model under one lock, so no snapshot can be taken
 * between the two steps.
 */
#include "runtime/pipe/broadcast_queue.h"

std::unique_ptr<PipeMessageBase> BroadcastQueue::Pop()
{
    std::lock_guard guard(lock);
    std::unique_ptr<PipeMessageBase> message = PopLocked();
    if (message && message->kind == PipeMessageKind::Plain)
        model.Apply(static_cast<const PipeMessage&>(*message));
    return message;
}

std::unique_ptr<StatePipeMessage> BroadcastQueue::CreateStateMessage()
{
    std::lock_guard guard(lock);
    return model.CreateStateMessage();
}
