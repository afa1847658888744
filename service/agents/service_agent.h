// The base of the service's four agents (backup, restore, bandwidth test,
// VSS restore): a joinable worker thread that holds its agent's running
// lock (agent_slot.h) from its start until the end of its run, whatever
// the outcome, and a cancel code that tells it why it is being stopped.
// The events that end its run reach the clients only once the running lock
// is free, so that a client that starts the agent again on its end event is
// never refused as already running; the next start joins the ended agent
// before it makes the new one, so those events always come before the new
// run's first.
//
// Thread-safety: the cancel code is written by the stopping thread and read
// by the agent, under the agent's own lock; it is written before the stop
// request so that the agent finds it when it notices the request.
#pragma once

#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "runtime/threads/mutex.h"
#include "runtime/threads/stoppable_thread.h"
#include "service/agents/agent_ends.h"

#include <wx/thread.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ServiceAgent : public StoppableThread {
public:
    // REQUIRES: runningLock is taken (it is released when the run ends).
    // events: where the agent's end events go (null: nowhere).
    ServiceAgent(wxSemaphore& runningLock, SyncQueue<PipeMessageBase>* events)
        : StoppableThread(wxTHREAD_JOINABLE), runningLock(runningLock), events(events)
    {
    }

    void SetCancelCode(std::int32_t code)
    {
        MutexLock guard(lock);
        cancelCode = code;
    }
    // 0 while nobody asked the agent to stop.
    std::int32_t GetCancelCode() const
    {
        MutexLock guard(lock);
        return cancelCode;
    }

protected:
    // The agent's run.
    virtual ExitCode RunAgent() = 0;

    // Where the run puts the events that end it, in order; null when the
    // agent reports nowhere.
    SyncQueue<PipeMessageBase>* EndEvents() { return events ? &endEvents : nullptr; }

private:
    ExitCode Work() final
    {
        SetNameForCurrent("service agent");
        const ExitCode result = RunAgent();
        runningLock.Post();
        std::vector<std::unique_ptr<PipeMessageBase>> ending;
        while (std::unique_ptr<PipeMessageBase> event = endEvents.Pop())
            ending.push_back(std::move(event));
        if (events)
            events->PushAll(ending);
        AnnounceAgentEnd();
        return result;
    }

    wxSemaphore& runningLock;
    SyncQueue<PipeMessageBase>* const events;
    SyncQueue<PipeMessageBase> endEvents;
    mutable Mutex lock;
    std::int32_t cancelCode GUARDED_BY(lock) = 0;
};
