// VssRestoreThread: one system-state restore, started by agent control
// for a VSS-restore request (pipe code 85) that the configuration utility
// recorded in the state database. It replays the backup's documents from
// the request's staging folder into a restore session, restores the
// components of the request's backup sets, and stores a result per set.
//
// Events on the status queue: 85 when it starts (value64 the request id),
// 87 progress in percent, 86 at the end with 0 after a restore, -21 when
// there is nothing to restore, -3 when the request could not be begun,
// -35 (ResultCode::VssRestoreFailed) when the restore session could not be
// set up, -25 when the requester may not restore system state.
//
// A system-state restore is an administrator's: a request that carries its
// requester (the pipe client's credentials) runs only when that requester
// is an administrator (runtime/pipe/pipe_client_administrator.h).
//
// The thread releases the VSS-restore lock, which agent control took for
// it, on every path. Entry returns -1 when the run ended before a restore
// session was set up, 1 when the session could not be set up, 0 after a
// restore.
//
// Thread-safety: a joinable thread, deleted by agent control.
#pragma once

#include "platform/pipes/client_credentials.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "runtime/threads/stoppable_thread.h"

#include <cstdint>
#include <optional>

class wxSemaphore;

class VssRestoreThread : public StoppableThread {
public:
    // The queue and the lock must outlive the thread.
    VssRestoreThread(std::int64_t requestId, SyncQueue<PipeMessageBase>& statusQueue, wxSemaphore& restoreLock,
                     std::optional<PipeClientCredentials> requester = std::nullopt);

protected:
    ExitCode Work() override;

private:
    // Pushes 86 with the result and releases the lock.
    void End(std::int32_t result);

    const std::int64_t requestId;
    SyncQueue<PipeMessageBase>& statusQueue;
    wxSemaphore& restoreLock;
    const std::optional<PipeClientCredentials> requester;
};
