#include "service/agents/restore_agent.h"

#include "runtime/log/log.h"

RestoreAgent::RestoreAgent(SyncQueue<PipeMessageBase>* events, wxSemaphore& runningLock, RestoreRequest request,
                           const BF_KEY& key)
    : ServiceAgent(runningLock), events(events), request(std::move(request)), key(key)
{
}

wxThread::ExitCode RestoreAgent::RunAgent()
{
    LogError("Unable to restore request %lld: this version has no restore run.",
             static_cast<long long>(request.restoreId));
    return nullptr;
}
