/*
 * Moves times between the 1970 and 1601 epochs in 64-bit integers.
 */
#include "runtime/threads/time_utils.h"

#include "platform/system/system_time.h"

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t epochDifferenceSeconds = 11644473600;
constexpr std::int64_t unitsPerSecond = 10000000;
constexpr std::int64_t unitsPerMillisecond = 10000;
// Date-times from here on, as 32-bit seconds, count as out of range.
constexpr std::int64_t lastSecond = 2147483647;

} // namespace

std::uint64_t DateTimeToFileTime(std::int64_t milliseconds)
{
    if (milliseconds >= 0) {
        // 1999 ms gives second 1, so the result is 11644473601 * 10000000 = 116444736010000000.
        const std::int64_t seconds = milliseconds / 1000;
        if (seconds < lastSecond)
            return std::uint64_t((seconds + epochDifferenceSeconds) * unitsPerSecond);
    }
    return std::uint64_t((epochDifferenceSeconds - 1) * unitsPerSecond);
}

std::uint64_t GetCurrentFileTime()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return FileTimeToUInt64(now);
}

std::int64_t GetCurrentTimeMs()
{
    // Cut to whole milliseconds before the epoch is taken off: 116444736010000000 units are
    // 11644473601000 ms, which leaves 1000.
    return std::int64_t(GetCurrentFileTime()) / unitsPerMillisecond - epochDifferenceSeconds * 1000;
}
