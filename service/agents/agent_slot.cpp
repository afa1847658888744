/*
 * Runs one agent at a time by pairing the object lock, which guards the pointer, with the running
 * lock, which is taken by a start and posted at the end of the run. Where no agent thread came to
 * life, the code here posts it instead. A finished agent stays allocated until the next start or
 * stop.
 */
#include "service/agents/agent_slot.h"

#include "runtime/log/log.h"

AgentSlot::~AgentSlot()
{
    std::lock_guard guard(objectLock);
    FreeAgent();
}

void AgentSlot::FreeAgent()
{
    if (!agent)
        return;
    // A joinable thread is joined whether it still runs or has ended.
    agent->RequestStop();
    delete agent;
    agent = nullptr;
}

bool AgentSlot::Launch(const Factory& create)
{
    FreeAgent();
    agent = create(runningLock);
    if (!agent) {
        runningLock.Post();
        return false;
    }
    if (agent->Run() != wxTHREAD_NO_ERROR) {
        LogError("Unable to start the %s thread.", name);
        delete agent;
        agent = nullptr;
        runningLock.Post();
        return false;
    }
    return true;
}

bool AgentSlot::StartLocked(const Factory& create, bool quiet)
{
    // Only tried: a start never waits, and a stop or start under way means
    // the slot is busy.
    std::unique_lock guard(objectLock, std::try_to_lock);
    // The object lock is tested first, so a start that misses it has not taken the running lock
    // and has nothing to give back.
    if (!guard.owns_lock() || runningLock.TryWait() != wxSEMA_NO_ERROR) {
        if (!quiet)
            LogInfo("Attempted to start %s while already running", name);
        return false;
    }
    return Launch(create);
}

bool AgentSlot::Start(const Factory& create)
{
    return StartLocked(create, false);
}

bool AgentSlot::StartQuietly(const Factory& create)
{
    return StartLocked(create, true);
}

void AgentSlot::Stop(std::optional<std::int32_t> cancelCode)
{
    std::lock_guard guard(objectLock);
    // A successful TryWait takes the lock, hence the Post at the end.
    const bool running = runningLock.TryWait() != wxSEMA_NO_ERROR;
    if (running && agent) {
        // Stored before the stop request, so the agent finds the reason once it notices the stop.
        if (cancelCode)
            agent->SetCancelCode(*cancelCode);
        FreeAgent();
        return;
    }
    FreeAgent();
    LogInfo("Attempted to stop %s while not running", name);
    if (!running)
        runningLock.Post();
}
