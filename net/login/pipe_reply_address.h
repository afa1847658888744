// Where a login thread sends its one reply: the reply sink of the
// service's pipe thread and the id of the connection that asked, with the
// account at the other end of that connection, which decides whether the
// request may be served at all.
//
// Thread-safety: the sink is safe from any thread.
#pragma once

#include "platform/pipes/client_credentials.h"
#include "net/login/pipe_reply_sink.h"
#include "runtime/pipe/pipe_connection_id.h"

#include <memory>

struct PipeReplyAddress {
    std::shared_ptr<PipeReplySink> sink;
    PipeConnectionId connection = 0;
    PipeClientCredentials client;
};

// Hands the message to the pipe thread, which sends it to the connection
// if it still exists; the queue owns it from then on. Dropped when the
// pipe thread has gone.
inline void QueueReplyToConnection(std::unique_ptr<PipeMessageBase> message, const PipeReplyAddress& address)
{
    address.sink->Push(address.connection, std::move(message));
}
