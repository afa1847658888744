// ThroughputMeter: a ring of transfer samples (an amount and the
// milliseconds since the previous sample) from which a rate is computed.
// The status model holds four; the backup session keeps its own.
//
// Thread-safety: none of its own; the owner serialises access.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ThroughputMeter {
public:
    // The ring holds the newest capacity samples. REQUIRES: capacity > 0.
    explicit ThroughputMeter(size_t capacity);

    // Stores amount with the ticks elapsed since the previous sample (or
    // since construction or the last clear).
    void AddSample(std::int64_t amount);

    // amount × 8000 / milliseconds over the stored samples (bits per second
    // when the amounts are bytes); 0 without samples or elapsed time. The
    // optional outputs receive the summed milliseconds and amount; a summed
    // amount beyond the int64 range stays at the range's end.
    float GetRate(std::uint64_t* milliseconds = nullptr, std::int64_t* amount = nullptr) const;
    // The rate (amount × 8000 / milliseconds, in single precision) over the
    // newest samples, from the newest back until they span window
    // milliseconds or none is left; 0 without samples or elapsed time. Once
    // more samples were added than the ring holds, the oldest slot (the
    // next to be written) is never counted.
    float GetRecentRate(std::uint64_t window = RecentSpan) const;
    // As GetRecentRate, but the time before the oldest sample with an
    // amount does not count: a transfer that began inside the window is
    // measured over its own time, not diluted by the wait before it (a time
    // left worked out from a diluted rate stays too long as the transfer
    // goes on).
    float GetRecentActiveRate(std::uint64_t window) const;

    static constexpr std::uint64_t RecentSpan = 5000;

    // Forgets every sample and restarts the interval clock.
    void Clear();
    // No sample since construction or the last clear.
    bool Empty() const { return sampleCount == 0; }

private:
    float RecentRate(std::uint64_t window, bool fromFirstAmount) const;

    // Wide enough that no sum of the stored int64 amounts overflows.
    __extension__ typedef __int128 WideSum;

    std::vector<std::int64_t> amounts;
    std::vector<std::uint32_t> intervals;
    // The sums over the ring, kept as samples come and go: a rate is asked
    // for after every block an upload sends.
    WideSum amountSum = 0;
    std::uint64_t intervalSum = 0;
    size_t nextIndex = 0;
    DWORD lastSampleTick;
    std::uint64_t sampleCount = 0; // since the last clear
};
