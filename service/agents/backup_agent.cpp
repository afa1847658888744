#include "service/agents/backup_agent.h"

#include "platform/process/process_heap.h"
#include "service/agents/backup_run.h"

#include <cstdint>

BackupAgent::BackupAgent(SyncQueue<PipeMessageBase>* events, wxSemaphore& runningLock, std::int32_t kind,
                         std::int32_t value)
    : ServiceAgent(runningLock, events), events(events), kind(kind), value(value)
{
}

wxThread::ExitCode BackupAgent::RunAgent()
{
    std::int32_t result = 0;
    {
        BackupRun run(events, EndEvents(), kind, value, [this] { return GetCancelCode(); }, GetBackupRunStages());
        result = run.Run();
    }
    // What the run and its threads freed goes back: the next run's lists
    // would come on top of it.
    HeapCompact(GetProcessHeap(), 0);
    return reinterpret_cast<ExitCode>(static_cast<std::intptr_t>(result));
}
