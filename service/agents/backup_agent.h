// BackupAgent: one backup run, started by agent control for a client's
// request (kind 1), the schedule (2) or an automatic start (3). The run
// itself is not built yet: the agent logs that and ends, so that starting
// and stopping it already behave as they will.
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
