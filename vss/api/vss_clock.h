// The clock of the shadow-copy stand-in: asynchronous operations complete
// at a time on it, and the session waits on it between status queries.
// Tests put a clock in its place whose waits take no time, so that time
// limits of a minute run in an instant.
//
// Thread-safety: every call is safe from any thread; a clock given to
// SetVssClock must be so too.
#pragma once

#include <cstdint>
#include <memory>

class VssClock {
public:
    virtual ~VssClock() = default;
    // Milliseconds on a steady scale.
    virtual std::uint64_t NowMs() = 0;
    // Waits the time unless the calling thread is asked to stop: false as
    // soon as it is (SleepUnlessStopped), true when the time passed.
    virtual bool WaitMs(unsigned milliseconds) = 0;
};

// The clock in force: the one given to SetVssClock, else the system's.
std::shared_ptr<VssClock> GetVssClock();
// Null restores the system's. For tests only.
void SetVssClock(std::shared_ptr<VssClock> clock);
