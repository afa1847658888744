#include "service/sending/user_activity.h"

#include "platform/input/last_input.h"
#include "platform/system/tick_count.h"

namespace {

constexpr std::uint32_t kActiveWithinMs = 15000;

} // namespace

std::uint32_t GetLastUserInputTick()
{
    LASTINPUTINFO info{sizeof(LASTINPUTINFO), 0};
    return GetLastInputInfo(&info) ? info.dwTime : 0;
}

bool IsUserActive()
{
    // Unsigned arithmetic keeps the difference right across the tick's wrap.
    return std::uint32_t(GetTickCount() - GetLastUserInputTick()) < kActiveWithinMs;
}
