// VssRestoreThread: the run of one VSS restore request. Not built yet: the
// thread logs that and ends.
//
// Thread-safety: a thread of its own.
#pragma once

#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "service/agents/service_agent.h"

#include <cstdint>

class VssRestoreThread : public ServiceAgent {
public:
    VssRestoreThread(std::int64_t requestId, SyncQueue<PipeMessageBase>* events, wxSemaphore& runningLock);

protected:
    ExitCode RunAgent() override;

private:
    const std::int64_t requestId;
    SyncQueue<PipeMessageBase>* const events;
};
