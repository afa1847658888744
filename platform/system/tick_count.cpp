#include "platform/system/tick_count.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <time.h>

namespace {

std::mutex sourceMutex;
// Shared so that a reader can call a replaced clock outside the lock while a
// test swaps it.
std::shared_ptr<const std::function<ULONGLONG()>> replacedSource;

ULONGLONG MonotonicTick()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1000000;
}

} // namespace

ULONGLONG GetTickCount64()
{
    std::shared_ptr<const std::function<ULONGLONG()>> source;
    {
        std::lock_guard lock(sourceMutex);
        source = replacedSource;
    }
    return source ? (*source)() : MonotonicTick();
}

DWORD GetTickCount()
{
    // Truncation to 32 bits is the wrap that callers expect.
    return static_cast<DWORD>(GetTickCount64());
}

void SetTickCount64Source(std::function<ULONGLONG()> source)
{
    std::lock_guard lock(sourceMutex);
    if (source)
        replacedSource = std::make_shared<const std::function<ULONGLONG()>>(std::move(source));
    else
        replacedSource.reset();
}

void SetTickCountSource(std::function<DWORD()> source)
{
    if (source)
        SetTickCount64Source([source = std::move(source)] { return ULONGLONG(source()); });
    else
        SetTickCount64Source(nullptr);
}
