// The queue that takes the data path's progress events: the pipe server
// thread's broadcast queue, or any queue of pipe messages a test holds.
#pragma once

#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"

#include <cstdint>
#include <memory>

using StatusQueue = SyncQueue<PipeMessageBase>;

// A progress event (value64 = bytes, value2 = milliseconds).
std::unique_ptr<PipeMessage> MakeProgressEvent(PipeMessageCode code, std::int64_t bytes, std::uint32_t milliseconds);
