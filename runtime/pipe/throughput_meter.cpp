#include "runtime/pipe/throughput_meter.h"

#include "platform/system/tick_count.h"

#include <algorithm>
#include <limits>

ThroughputMeter::ThroughputMeter(size_t capacity)
    : amounts(capacity), intervals(capacity), lastSampleTick(GetTickCount())
{
}

void ThroughputMeter::AddSample(std::int64_t amount)
{
    const DWORD now = GetTickCount();
    // Unsigned 32-bit difference: right across the tick count's wrap.
    const std::uint32_t interval = now - lastSampleTick;
    // A slot not yet used, or cleared, holds zeros.
    amountSum += WideSum(amount) - amounts[nextIndex];
    intervalSum += interval;
    intervalSum -= intervals[nextIndex];
    amounts[nextIndex] = amount;
    intervals[nextIndex] = interval;
    lastSampleTick = now;
    ++sampleCount;
    nextIndex = (nextIndex + 1) % amounts.size();
}

float ThroughputMeter::GetRate(std::uint64_t* milliseconds, std::int64_t* amount) const
{
    const std::uint64_t totalMilliseconds = intervalSum;
    // Amounts come from events: summed wide, then held to the int64 range.
    const std::int64_t totalAmount =
        std::int64_t(std::clamp<WideSum>(amountSum, std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max()));
    if (milliseconds)
        *milliseconds = totalMilliseconds;
    if (amount)
        *amount = totalAmount;
    if (totalMilliseconds == 0)
        return 0.0f;
    return float(double(totalAmount) * 8000.0 / double(totalMilliseconds));
}

float ThroughputMeter::GetRecentRate(std::uint64_t window) const
{
    return RecentRate(window, false);
}

float ThroughputMeter::GetRecentActiveRate(std::uint64_t window) const
{
    return RecentRate(window, true);
}

float ThroughputMeter::RecentRate(std::uint64_t window, bool fromFirstAmount) const
{
    const size_t stored = sampleCount > amounts.size() ? amounts.size() - 1 : size_t(sampleCount);
    std::uint64_t totalMilliseconds = 0;
    std::uint64_t countedMilliseconds = 0;
    WideSum wideAmount = 0;
    // Newest first: the slot before the next index, backwards round the ring.
    for (size_t walked = 0; walked < stored && totalMilliseconds < window; ++walked) {
        const size_t index = (nextIndex + amounts.size() - 1 - walked) % amounts.size();
        totalMilliseconds += intervals[index];
        wideAmount += amounts[index];
        if (!fromFirstAmount || amounts[index] != 0)
            countedMilliseconds = totalMilliseconds;
    }
    if (countedMilliseconds == 0)
        return 0.0f;
    const float perMillisecond = float(double(wideAmount) / double(countedMilliseconds));
    return perMillisecond * 8000.0f;
}

void ThroughputMeter::Clear()
{
    // The clock restarts even without samples: a first sample timed from
    // the meter's making took in all the time before, and a bandwidth test
    // started minutes after it measured a rate a thousand times too low.
    lastSampleTick = GetTickCount();
    if (sampleCount == 0)
        return;
    std::fill(amounts.begin(), amounts.end(), 0);
    std::fill(intervals.begin(), intervals.end(), 0);
    amountSum = 0;
    intervalSum = 0;
    nextIndex = 0;
    sampleCount = 0;
}
