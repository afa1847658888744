#include "platform/system/tick_count.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <time.h>

namespace {

std::mutex sourceMutex;
// Shared so that a reader can call a replaced clock outside the lock while a
// test swaps it.
std::shared_ptr<const std::function<DWORD()>> replacedSource;

DWORD MonotonicTick()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Truncation to 32 bits is the wrap that callers expect.
    return static_cast<DWORD>(std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1000000);
}

} // namespace

DWORD GetTickCount()
{
    std::shared_ptr<const std::function<DWORD()>> source;
    {
        std::lock_guard lock(sourceMutex);
        source = replacedSource;
    }
    return source ? (*source)() : MonotonicTick();
}

void SetTickCountSource(std::function<DWORD()> source)
{
    std::lock_guard lock(sourceMutex);
    if (source)
        replacedSource = std::make_shared<const std::function<DWORD()>>(std::move(source));
    else
        replacedSource.reset();
}
