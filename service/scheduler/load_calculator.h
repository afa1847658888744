// LoadCalculator: the scheduler's companion thread that samples the
// processor load once a second and keeps its average over the last minute
// (load_average.h). When the processor counter cannot be opened the thread
// ends and the average stays 0.0 for the life of the service, so the load
// gate always passes.
//
// Thread-safety: a joinable thread owned by the scheduler; GetLoadAverage
// is safe from any thread.
#pragma once

#include "runtime/threads/stoppable_thread.h"
#include "service/scheduler/load_average.h"

#include <mutex>

class LoadCalculator final : public StoppableThread {
public:
    // Creates the system thread and runs it at once.
    LoadCalculator();

    double GetLoadAverage();

protected:
    ExitCode Work() override;

private:
    std::mutex averageMutex;
    LoadAverage average; // guarded by averageMutex
};
