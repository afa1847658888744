#include "runtime/pipe/throughput_meter.h"

#include "platform/system/tick_count.h"

#include <algorithm>
#include <limits>

namespace {

// Wide enough that no sum of the stored int64 amounts overflows.
__extension__ typedef __int128 WideSum;

} // namespace

ThroughputMeter::ThroughputMeter(size_t capacity)
    : amounts(capacity), intervals(capacity), lastSampleTick(GetTickCount())
{
}

void ThroughputMeter::AddSample(std::int64_t amount)
{
    const DWORD now = GetTickCount();
    amounts[nextIndex] = amount;
    // Unsigned 32-bit difference: right across the tick count's wrap.
    intervals[nextIndex] = now - lastSampleTick;
    lastSampleTick = now;
    ++sampleCount;
    nextIndex = (nextIndex + 1) % amounts.size();
}

float ThroughputMeter::GetRate(std::uint64_t* milliseconds, std::int64_t* amount) const
{
    // Until the ring wraps the stored samples are the first count slots;
    // after that every slot holds one of the newest.
    const size_t stored = size_t(std::min<std::uint64_t>(sampleCount, amounts.size()));
    std::uint64_t totalMilliseconds = 0;
    // Amounts come from events: summed wide, then held to the int64 range.
    WideSum wideAmount = 0;
    for (size_t i = 0; i < stored; ++i) {
        totalMilliseconds += intervals[i];
        wideAmount += amounts[i];
    }
    const std::int64_t totalAmount =
        std::int64_t(std::clamp<WideSum>(wideAmount, std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max()));
    if (milliseconds)
        *milliseconds = totalMilliseconds;
    if (amount)
        *amount = totalAmount;
    if (totalMilliseconds == 0)
        return 0.0f;
    return float(double(totalAmount) * 8000.0 / double(totalMilliseconds));
}

float ThroughputMeter::GetRecentRate() const
{
    const size_t stored = size_t(std::min<std::uint64_t>(sampleCount, amounts.size()));
    std::uint64_t totalMilliseconds = 0;
    WideSum wideAmount = 0;
    // Newest first: the slot before the next index, backwards round the ring.
    for (size_t walked = 0; walked < stored && totalMilliseconds < RecentSpan; ++walked) {
        const size_t index = (nextIndex + amounts.size() - 1 - walked) % amounts.size();
        totalMilliseconds += intervals[index];
        wideAmount += amounts[index];
    }
    if (totalMilliseconds == 0)
        return 0.0f;
    const float perMillisecond = float(double(wideAmount) / double(totalMilliseconds));
    return perMillisecond * 8000.0f;
}

void ThroughputMeter::Clear()
{
    if (sampleCount == 0)
        return;
    std::fill(amounts.begin(), amounts.end(), 0);
    std::fill(intervals.begin(), intervals.end(), 0);
    nextIndex = 0;
    lastSampleTick = GetTickCount();
    sampleCount = 0;
}
