/*
 * Holds the process's latest input tick in one atomic that only moves forward.
 */
#include "platform/input/last_input.h"

#include <atomic>

namespace {

std::atomic<ULONGLONG> lastInputTick{0};

} // namespace

BOOL GetLastInputInfo(LASTINPUTINFO* info)
{
    if (!info || info->cbSize != sizeof(LASTINPUTINFO))
        return FALSE;
    info->dwTime = static_cast<DWORD>(GetLastInputTick64());
    return TRUE;
}

ULONGLONG GetLastInputTick64()
{
    return lastInputTick.load();
}

void RecordInputTick(ULONGLONG tick)
{
    ULONGLONG seen = lastInputTick.load();
    // A failed exchange reloads seen, so the loop ends once an equal or later tick is stored.
    while (seen < tick && !lastInputTick.compare_exchange_weak(seen, tick)) {
    }
}
