// Timing of a bench that runs its work beside a floor: the processor time
// of the process and the best of several runs, which is steadier than any
// one run on a machine that runs other work.
//
// Thread-safety: used by the bench's main thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <sys/resource.h>

using BenchClock = std::chrono::steady_clock;

// The processor time so far, user and system, of this process (who
// RUSAGE_SELF) or of its children waited for (RUSAGE_CHILDREN).
inline double UsageSeconds(int who)
{
    struct rusage usage {};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double ProcessorSeconds()
{
    return UsageSeconds(RUSAGE_SELF);
}

// The shortest wall and processor times of the runs measured.
class BestTimes {
public:
    // Measures one run of work.
    template <typename Work>
    void Measure(Work work)
    {
        const BenchClock::time_point start = BenchClock::now();
        const double processorStart = ProcessorSeconds();
        work();
        processor = std::min(processor, ProcessorSeconds() - processorStart);
        last = std::chrono::duration<double>(BenchClock::now() - start).count();
        wall = std::min(wall, last);
    }

    double wall = 1e9;
    double processor = 1e9;
    // The wall time of the last run.
    double last = 0;
};
