// Work run on a joinable worker thread of its own, which the test may ask
// to stop (IsStopRequested then holds on it).
#pragma once

#include "runtime/threads/stoppable_thread.h"

#include <functional>

class Worker : public StoppableThread {
public:
    explicit Worker(std::function<void()> work) : StoppableThread(wxTHREAD_JOINABLE), work(std::move(work))
    {
        Run();
    }

private:
    ExitCode Work() override
    {
        work();
        return nullptr;
    }
    std::function<void()> work;
};
