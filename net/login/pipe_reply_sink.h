// PipeReplySink: where threads that outlive the pipe request that started
// them (the login and login-token threads) hand their reply to the pipe
// thread. Each such thread holds a reference, so the sink outlives it; the
// pipe thread closes the sink before its queue goes, and a reply handed
// over after that is dropped. A stop of the service so never waits for a
// log-in in flight, and no thread writes into a queue that is gone.
//
// Thread-safety: Push and Close are safe from any thread; the queue's own
// lock is taken under the sink's, never the other way.
#pragma once

#include "runtime/pipe/addressed_queue.h"
#include "runtime/pipe/pipe_connection_id.h"
#include "runtime/threads/thread_annotations.h"

#include <memory>
#include <mutex>

class PipeReplySink {
public:
    explicit PipeReplySink(AddressedQueue& queue) : queue(&queue) {}
    PipeReplySink(const PipeReplySink&) = delete;
    PipeReplySink& operator=(const PipeReplySink&) = delete;

    // Hands the message to the pipe thread for the connection, or drops it
    // once the sink is closed.
    void Push(PipeConnectionId connection, std::unique_ptr<PipeMessageBase> message)
    {
        std::lock_guard guard(lock);
        if (queue)
            queue->Push(connection, std::move(message));
    }
    // Called by the queue's owner before the queue goes; Push then drops.
    void Close()
    {
        std::lock_guard guard(lock);
        queue = nullptr;
    }

private:
    std::mutex lock;
    AddressedQueue* queue GUARDED_BY(lock);
};
