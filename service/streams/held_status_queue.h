// HeldStatusQueue: the progress events one thread makes in quick
// succession, handed to a status queue together. Pushed one by one, each
// event woke the pipe thread, which then took the sender's processor: some
// 2,000 times in a session of 500 small files. Held events go on in the
// order they came, all at once, when one is held after the oldest has
// waited kForwardMilliseconds, when Forward is called (the holder calls it
// before it waits for anything) and at destruction.
//
// Thread-safety: belongs to the thread that holds the events; only the
// status queue is shared.
#pragma once

#include "service/streams/status_queue.h"

#include <cstdint>
#include <memory>
#include <vector>

class HeldStatusQueue {
public:
    static constexpr std::int64_t kForwardMilliseconds = 50;

    // target may be null: events are dropped then.
    explicit HeldStatusQueue(StatusQueue* target) : target(target) {}
    ~HeldStatusQueue() { Forward(); }
    HeldStatusQueue(const HeldStatusQueue&) = delete;
    HeldStatusQueue& operator=(const HeldStatusQueue&) = delete;

    // False when events are dropped: the caller need not make them.
    bool HasTarget() const { return target != nullptr; }

    void Push(std::unique_ptr<PipeMessageBase> event);
    // A progress event as MakeProgressEvent makes it.
    void PushProgress(PipeMessageCode code, std::int64_t bytes, std::uint32_t milliseconds);

    // Hands every held event on.
    void Forward();

private:
    StatusQueue* const target;
    std::vector<std::unique_ptr<PipeMessageBase>> held;
    // When the oldest held event came.
    std::int64_t oldestAt = 0;
};
