/*
 * Merges the service's own last-input tick with one shared from outside, widening the 32-bit
 * shared value to 64 bits so that the two can be compared.
 */
#include "service/idle/last_input_tick.h"

#include "platform/input/last_input.h"
#include "platform/system/tick_count.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex sharedMutex;
std::shared_ptr<const std::atomic<std::uint32_t>> sharedTick; // guarded by sharedMutex

} // namespace

std::uint64_t WidenTick(std::uint32_t tick, std::uint64_t now)
{
    // Unsigned subtraction gives the age even across a wrap: tick 0xFFFFFFF0 at now 0x100000010
    // has age 0x20 and widens to 0xFFFFFFF0.
    const std::uint32_t age = std::uint32_t(now) - tick;
    return now >= age ? now - age : 0;
}

std::uint64_t GetLastInputTick()
{
    std::shared_ptr<const std::atomic<std::uint32_t>> shared;
    {
        std::lock_guard lock(sharedMutex);
        shared = sharedTick;
    }
    const std::uint64_t own = GetLastInputTick64();
    // 0 is the value before any reporter wrote.
    const std::uint32_t reported = shared ? shared->load() : 0;
    return reported == 0 ? own : std::max(own, WidenTick(reported, GetTickCount64()));
}

void SetSharedInputTick(std::shared_ptr<const std::atomic<std::uint32_t>> shared)
{
    std::lock_guard lock(sharedMutex);
    sharedTick = std::move(shared);
}
