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

bool AgentSlot::Start(const Factory& create)
{
    if (runningLock.TryWait() != wxSEMA_NO_ERROR) {
        LogInfo("Attempted to start %s while already running", name);
        return false;
    }
    std::lock_guard guard(objectLock);
    return Launch(create);
}

bool AgentSlot::StartQuietly(const Factory& create)
{
    if (runningLock.TryWait() != wxSEMA_NO_ERROR)
        return false;
    std::lock_guard guard(objectLock);
    return Launch(create);
}

void AgentSlot::Stop(std::optional<std::int32_t> cancelCode)
{
    const bool running = runningLock.TryWait() != wxSEMA_NO_ERROR;
    std::lock_guard guard(objectLock);
    if (running && agent) {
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
