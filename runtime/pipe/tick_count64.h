// The 64-bit tick of the asynchronous I/O loop: the 32-bit GetTickCount as
// the low half and the number of wraps seen as the high half, so that timers
// stay ordered across the wrap after 49.7 days.
//
// A wrap is recognised when a reading with the top bit clear follows one
// with it set, so readings must come at least every 2^31 ms; the loop reads
// before and after every wait and never waits longer than 2^30 ms.
// Thread-safety: none; the loop's lock guards it.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>

class TickCount64 {
public:
    explicit TickCount64(DWORD now);

    // Takes a new reading of GetTickCount and returns the 64-bit tick.
    std::uint64_t Update(DWORD now);
    std::uint64_t Get() const { return std::uint64_t(wraps) << 32 | low; }

private:
    DWORD wraps = 0;
    DWORD low;
    bool lastTopBitClear;
};
