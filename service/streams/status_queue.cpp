/*
 * Builds a progress event as a pipe message, its milliseconds narrowed to signed 32 bits.
 */
#include "service/streams/status_queue.h"

#include <memory>

std::unique_ptr<PipeMessage> MakeProgressEvent(PipeMessageCode code, std::int64_t bytes, std::uint32_t milliseconds)
{
    return std::make_unique<PipeMessage>(code, bytes, static_cast<std::int32_t>(milliseconds));
}
