// The plain events that the backup engine's steps push to the status
// queue: the pipe server's broadcast queue in the service, a queue of the
// test's own in tests.
//
// Thread-safety: the queue is thread-safe.
#pragma once

#include "service/streams/status_queue.h"

#include <memory>

// Pushes the event when a queue is given.
inline void PushRunEvent(StatusQueue* queue, PipeMessageCode code)
{
    if (queue)
        queue->Push(std::make_unique<PipeMessage>(code));
}
