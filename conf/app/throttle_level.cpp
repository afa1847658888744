/*
 * Maps a bandwidth rate to a slider level and back through one ascending table, in which level n
 * is entry n - 1.
 */
#include "conf/app/throttle_level.h"

#include <array>

namespace {

constexpr std::array<std::int32_t, 8> Steps{0x8000, 0x10000, 0x20000, 0x40000, 0x60000, 0x80000, 0xC0000, 0x100000};

} // namespace

std::uint32_t ThrottleLevelFromRate(std::int32_t rate)
{
    if (rate < 0)
        return 9;
    if (rate == 0)
        return 0;
    std::uint32_t lower = 0;
    for (std::uint32_t level = 1; level <= Steps.size(); ++level) {
        const std::int32_t step = Steps[level - 1];
        if (rate == step)
            return level;
        if (rate > step)
            lower = level;
    }
    // A rate of 100000 exceeds only steps 1 and 2, so the result is 0x80000002.
    return ThrottleLevelBetweenSteps + lower;
}

std::int32_t GetThrottleRate(int level)
{
    if (level == 0)
        return 0;
    if (level < 1 || level > int(Steps.size()))
        return -1;
    return Steps[std::size_t(level - 1)];
}
