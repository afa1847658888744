// The results of one pass over the filter log (int32; 0 is success). The
// backup run ends with a result that is neither 0 nor one of the
// 0xF0xxxxxx codes, and waits for the recovery that a blind pass starts.
//
// Thread-safety: constants only.
#pragma once

#include <cstdint>

namespace FilterPassResult {
constexpr std::int32_t Processed = 0;
// The filter device could not be opened.
constexpr std::int32_t DeviceMissing = -32;
// The driver refused both new log names.
constexpr std::int32_t LogNamesRefused = std::int32_t(0xF0000002u);
// The driver reported an error (status, or an error word of a previous shutdown).
constexpr std::int32_t DriverError = std::int32_t(0xF0000003u);
// A log file could not be opened for parsing.
constexpr std::int32_t LogNotOpened = std::int32_t(0xF0000004u);
// The driver was blind (STARTUP without SHUTDOWN before it).
constexpr std::int32_t DriverBlind = std::int32_t(0xF0000005u);
// The change journal could not be updated.
constexpr std::int32_t JournalNotUpdated = std::int32_t(0xF0000006u);
// Left-over logs too large; deleted unread.
constexpr std::int32_t LeftoverLogsTooLarge = std::int32_t(0xF0000007u);
// The change-journal database failed.
constexpr std::int32_t JournalFailed = std::int32_t(0xF0000008u);
constexpr std::int32_t OutOfMemory = -254;

// The 0xF0xxxxxx codes: the pass itself ran.
inline bool IsFilterPassCode(std::int32_t result)
{
    return (std::uint32_t(result) & 0xFF000000u) == 0xF0000000u;
}
} // namespace FilterPassResult
