/*
 * Widens a 32-bit tick by comparing its top bit between readings: 0xFFFFFFF0 followed by 0x10
 * counts one wrap and gives 0x100000010.
 */
#include "runtime/pipe/tick_count64.h"

namespace {

bool TopBitClear(DWORD tick)
{
    return (tick & 0x80000000u) == 0;
}

} // namespace

TickCount64::TickCount64(DWORD now) : low(now), lastTopBitClear(TopBitClear(now))
{
}

std::uint64_t TickCount64::Update(DWORD now)
{
    if (lastTopBitClear && !TopBitClear(now)) {
        lastTopBitClear = false;
    } else if (!lastTopBitClear && TopBitClear(now)) {
        ++wraps;
        lastTopBitClear = true;
    }
    low = now;
    return Get();
}
