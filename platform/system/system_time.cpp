/*
 * Converts the real-time clock to FILETIME units.
 */
#include "platform/system/system_time.h"

#include <cstdint>
#include <time.h>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t epochDifferenceSeconds = 11644473600;

} // namespace

void GetSystemTimeAsFileTime(FILETIME* time)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // One second after the start of 1970 gives 11644473601 * 10000000 = 116444736010000000 units.
    const std::int64_t units = (std::int64_t(now.tv_sec) + epochDifferenceSeconds) * 10000000 + now.tv_nsec / 100;
    *time = UInt64ToFileTime(static_cast<std::uint64_t>(units));
}
