// BackupAgent: one backup run (backup_run.h), started by agent control for
// a client's request (kind 1), the schedule (2) or an automatic start (3).
// Its exit code is the run's result.
//
// Thread-safety: a thread of its own.
#pragma once

#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "service/agents/service_agent.h"

#include <cstdint>

class BackupAgent : public ServiceAgent {
public:
    // value: the client's value of BackupStart (0, -1 without status, 1
    // with status), 0 from the scheduler.
    BackupAgent(SyncQueue<PipeMessageBase>* events, wxSemaphore& runningLock, std::int32_t kind, std::int32_t value);

protected:
    ExitCode RunAgent() override;

private:
    SyncQueue<PipeMessageBase>* const events;
    const std::int32_t kind;
    const std::int32_t value;
};
