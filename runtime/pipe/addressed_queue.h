// The queue of replies for one client each (login results, login token
// results). A reply names its connection by id rather than by address: the
// connection may be gone when the pipe thread pops the reply, and another
// may have taken its address; a reply for a connection that is gone is
// deleted unsent.
//
// Thread-safety: as SyncQueue.
#pragma once

#include "runtime/pipe/pipe_connection_id.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"

#include <memory>

struct AddressedMessage {
    PipeConnectionId connection;
    std::unique_ptr<PipeMessageBase> message;
};

class AddressedQueue : public SyncQueue<AddressedMessage> {
public:
    void Push(PipeConnectionId connection, std::unique_ptr<PipeMessageBase> message);
};
