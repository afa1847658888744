// VssRestoreThread: the agent of one system-state restore, started by
// agent control for a VSS-restore request (pipe code 85) that the
// configuration utility recorded in the state database. It replays the
// backup's documents from the request's staging folder into a restore
// session, restores the components of the request's backup sets, and
// stores a result per set.
//
// Events on the event queue: 85 when it starts (value64 the request id),
// 87 progress in percent, 86 at the end with 0 after a restore, -21 when
// there is nothing to restore, -3 when the request could not be begun,
// -35 (ResultCode::VssRestoreFailed) when the restore session could not be
// set up, -25 when the requester may not restore system state.
//
// A system-state restore is an administrator's: the run goes ahead only
// when the requester (the pipe client's credentials) is an administrator
// (runtime/pipe/pipe_client_administrator.h), whatever the caller checked.
// Its staging folder is restored from only when it is the service's own or
// one nobody but root and the requester can change
// (VssRestoreHelper::SetStagingDirectory); else the run ends with -21.
//
// As every agent, it releases its running lock when its run ends. The run
// returns -1 when it ended before a restore session was set up, 1 when the
// session could not be set up, 0 after a restore. A stop request ends the
// restore after the component being restored.
//
// Thread-safety: a joinable thread, deleted by agent control.
#pragma once

#include "platform/pipes/client_credentials.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "service/agents/service_agent.h"

#include <cstdint>
#include <memory>

class VssRestoreThread : public ServiceAgent {
public:
    // events: null for none; it must outlive the thread.
    VssRestoreThread(std::int64_t requestId, SyncQueue<PipeMessageBase>* events, wxSemaphore& runningLock,
                     const PipeClientCredentials& requester);

protected:
    ExitCode RunAgent() override;

private:
    void Notify(std::unique_ptr<PipeMessageBase> message);
    // Reports 86 with the result.
    void End(std::int32_t result);

    const std::int64_t requestId;
    SyncQueue<PipeMessageBase>* const events;
    const PipeClientCredentials requester;
};
