// The steps of the bandwidth slider: a level 0 to 9 for each of the rates
// the slider offers (bytes per second; 0 stops sending, a negative rate is
// no limit, the last level).
//
// Thread-safety: keeps no state; safe from any thread.
#pragma once

#include <cstdint>

// Bit 31 marks a rate that is no step: the level of the next lower step.
constexpr std::uint32_t ThrottleLevelBetweenSteps = 0x80000000;

// The level of rate: 0 for 0, 9 for a negative rate, 1 to 8 for the steps
// 32768, 65536, 131072, 262144, 393216, 524288, 786432 and 1048576; any
// other rate gives ThrottleLevelBetweenSteps plus the level of the next
// lower step (0 below 32768).
std::uint32_t ThrottleLevelFromRate(std::int32_t rate);
// The rate of level 0 to 8; -1 (unlimited) for any other level.
std::int32_t GetThrottleRate(int level);
