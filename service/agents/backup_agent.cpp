#include "service/agents/backup_agent.h"

#include "service/agents/backup_run.h"

#include <cstdint>

BackupAgent::BackupAgent(SyncQueue<PipeMessageBase>* events, wxSemaphore& runningLock, std::int32_t kind,
                         std::int32_t value)
    : ServiceAgent(runningLock), events(events), kind(kind), value(value)
{
}

wxThread::ExitCode BackupAgent::RunAgent()
{
    BackupRun run(events, kind, value, [this] { return GetCancelCode(); }, GetBackupRunStages());
    return reinterpret_cast<ExitCode>(static_cast<std::intptr_t>(run.Run()));
}
