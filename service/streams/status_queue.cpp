#include "service/streams/status_queue.h"

#include <memory>

void PushProgressEvent(StatusQueue* queue, PipeMessageCode code, std::int64_t bytes, std::uint32_t milliseconds)
{
    if (queue)
        queue->Push(std::make_unique<PipeMessage>(code, bytes, static_cast<std::int32_t>(milliseconds)));
}
