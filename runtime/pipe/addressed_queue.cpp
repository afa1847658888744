/*
 * Joins a reply and its connection's id into one owned queue item.
 */
#include "runtime/pipe/addressed_queue.h"

void AddressedQueue::Push(PipeConnectionId connection, std::unique_ptr<PipeMessageBase> message)
{
    SyncQueue::Push(std::make_unique<AddressedMessage>(AddressedMessage{connection, std::move(message)}));
}
