#include "service/agents/vss_restore_thread.h"

#include "runtime/log/log.h"

VssRestoreThread::VssRestoreThread(std::int64_t requestId, SyncQueue<PipeMessageBase>* events,
                                   wxSemaphore& runningLock)
    : ServiceAgent(runningLock), requestId(requestId), events(events)
{
}

wxThread::ExitCode VssRestoreThread::RunAgent()
{
    LogError("Unable to run VSS restore %lld: this version has no VSS restore.", static_cast<long long>(requestId));
    return nullptr;
}
