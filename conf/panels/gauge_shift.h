// Byte counts on a gauge or progress dialog, whose range is an int: a total
// and every value of it are shifted right as far as the total must be to
// fit in 31 bits.
#pragma once

#include <cstdint>

inline std::int32_t GaugeShift(std::int64_t total)
{
    std::int32_t shift = 0;
    for (auto bits = static_cast<std::uint64_t>(total); bits >> 31; bits >>= 1)
        ++shift;
    return shift;
}
