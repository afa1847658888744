/*
 * Supplies the process-wide clock: a default on the steady clock, or a replacement kept under a
 * mutex.
 */
#include "vss/api/vss_clock.h"

#include "runtime/threads/stop_utils.h"

#include <chrono>
#include <mutex>

namespace {

class SystemClock : public VssClock {
public:
    std::uint64_t NowMs() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    bool WaitMs(unsigned milliseconds) override { return SleepUnlessStopped(milliseconds); }
};

std::mutex clockMutex;
std::shared_ptr<VssClock> replacement; // guarded by clockMutex

} // namespace

std::shared_ptr<VssClock> GetVssClock()
{
    static const std::shared_ptr<VssClock> system = std::make_shared<SystemClock>();
    std::lock_guard lock(clockMutex);
    // The caller shares ownership, so a clock that SetVssClock replaces meanwhile stays alive for
    // a wait still using it.
    return replacement ? replacement : system;
}

void SetVssClock(std::shared_ptr<VssClock> clock)
{
    std::lock_guard lock(clockMutex);
    replacement = std::move(clock);
}
