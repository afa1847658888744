// Where a login thread sends its one reply: the addressed queue of the
// service's pipe thread and the id of the connection that asked, with the
// account at the other end of that connection, which decides whether the
// request may be served at all.
//
// Thread-safety: the queue is safe from any thread.
#pragma once

#include "platform/pipes/client_credentials.h"
#include "runtime/pipe/addressed_queue.h"
#include "runtime/pipe/pipe_connection_id.h"

#include <memory>

struct PipeReplyAddress {
    AddressedQueue* queue = nullptr;
    PipeConnectionId connection = 0;
    PipeClientCredentials client;
};

// Hands the message to the pipe thread, which sends it to the connection
// if it still exists; the queue owns it from then on.
inline void QueueReplyToConnection(std::unique_ptr<PipeMessageBase> message, const PipeReplyAddress& address)
{
    address.queue->Push(address.connection, std::move(message));
}
