// The id by which the pipe thread knows each of its connections: unique for
// the life of the thread, never reused, so that a reply addressed to a
// connection that has gone cannot reach another.
#pragma once

#include <cstdint>

using PipeConnectionId = std::uint64_t;
