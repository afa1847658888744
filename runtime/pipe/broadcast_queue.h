// The queue of messages for every client of the pipe thread. It also holds
// the process's status model: each plain event is folded into the model
// when the pipe thread pops it, so that the model describes exactly what
// the clients have been told, and a new client's snapshot is taken under
// the same lock.
//
// Thread-safety: as SyncQueue; the queue's lock guards the model.
#pragma once

#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/status_model.h"
#include "runtime/pipe/sync_queue.h"

#include <memory>

class BroadcastQueue : public SyncQueue<PipeMessageBase> {
public:
    // The oldest message, or null; a plain message is folded into the
    // status model first.
    std::unique_ptr<PipeMessageBase> Pop();

    // The status snapshot that a newly connected client receives first.
    std::unique_ptr<StatePipeMessage> CreateStateMessage();

private:
    StatusModel model; // guarded by lock
};
