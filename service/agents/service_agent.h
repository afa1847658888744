// The base of the service's four agents (backup, restore, bandwidth test,
// VSS restore): a joinable worker thread that holds its agent's running
// lock (agent_slot.h) from its start until the end of its run, whatever
// the outcome, and a cancel code that tells it why it is being stopped.
//
// Thread-safety: the cancel code is written by the stopping thread and read
// by the agent, under the agent's own lock; it is written before the stop
// request so that the agent finds it when it notices the request.
#pragma once

#include "runtime/threads/stoppable_thread.h"
#include "runtime/threads/thread_annotations.h"

#include <wx/thread.h>

#include <cstdint>
#include <mutex>

class ServiceAgent : public StoppableThread {
public:
    // REQUIRES: runningLock is taken (it is released when the run ends).
    explicit ServiceAgent(wxSemaphore& runningLock) : StoppableThread(wxTHREAD_JOINABLE), runningLock(runningLock) {}

    void SetCancelCode(std::int32_t code)
    {
        std::lock_guard guard(lock);
        cancelCode = code;
    }
    // 0 while nobody asked the agent to stop.
    std::int32_t GetCancelCode() const
    {
        std::lock_guard guard(lock);
        return cancelCode;
    }

protected:
    // The agent's run.
    virtual ExitCode RunAgent() = 0;

private:
    ExitCode Work() final
    {
        const ExitCode result = RunAgent();
        runningLock.Post();
        return result;
    }

    wxSemaphore& runningLock;
    mutable std::mutex lock;
    std::int32_t cancelCode GUARDED_BY(lock) = 0;
};
