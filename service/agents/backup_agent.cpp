#include "service/agents/backup_agent.h"

#include "runtime/log/log.h"

BackupAgent::BackupAgent(SyncQueue<PipeMessageBase>* events, wxSemaphore& runningLock, std::int32_t kind,
                         std::int32_t value)
    : ServiceAgent(runningLock), events(events), kind(kind), value(value)
{
}

wxThread::ExitCode BackupAgent::RunAgent()
{
    LogError("Unable to start backup (kind %d): this version has no backup run.", kind);
    return nullptr;
}
