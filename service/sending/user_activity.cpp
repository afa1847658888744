#include "service/sending/user_activity.h"

#include "platform/system/tick_count.h"
#include "service/idle/last_input_tick.h"

#include <cstdint>

namespace {

constexpr std::uint64_t kActiveWithinMs = 15000;

} // namespace

bool IsUserActive()
{
    const std::uint64_t lastInput = GetLastInputTick();
    const std::uint64_t now = GetTickCount64();
    // No input seen at all is no user at the machine.
    return lastInput != 0 && now >= lastInput && now - lastInput < kActiveWithinMs;
}
