// Agent control: starting and stopping the service's four agents from any
// thread (pipe dispatcher, scheduler, restores thread, control handler,
// stop routine). Each agent has one slot (agent_slot.h): at most one of
// each runs; a start while it runs and a stop while it does not are logged
// at info level and otherwise ignored; a stop tells the agent why
// (CancelCode: -9 by the user, -29 on standby, -30 when the service stops)
// and waits for its end, or only asks (StopWait::Ask) where the caller must
// not wait: the pipe thread, which then sends the agent's end as its event.
//
// The agents report on the service's event queue, the pipe server thread's
// broadcast queue, which the application object hands over at start-up.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include "platform/pipes/client_credentials.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "stores/restores/restore_digest.h"

#include <wx/thread.h>

#include <cstdint>
#include <vector>

// The queue the agents started from now on report to (null: none).
void SetAgentEventQueue(SyncQueue<PipeMessageBase>* events);

enum class StopWait { Join, Ask };

// kind: 1 a client's request, 2 scheduled, 3 automatic; value: the
// client's value of BackupStart, 0 from the scheduler.
void StartBackup(std::int32_t kind, std::int32_t value);
void StopBackup(std::int32_t cancelCode, StopWait wait);
// Starts the open restore request restoreId, with the announcements its
// pipe clients sealed, unless a restore runs (then silently nothing) or it
// is not open: true when an agent was started. Its files are written as
// the account it names, which root or that account must have announced,
// and only while its rows give the digest they announced. A request that
// names another account or changed since (RestoreIdentityFailed, logged),
// an unknown account (RestoreIdentityFailed) or whose data has no key to
// be had (NoEncryptionKey) is completed with that result.
bool StartRestore(std::int64_t restoreId, const std::vector<RestoreAnnouncement>& announcements);
void StopRestore(std::int32_t cancelCode, StopWait wait);
void StartBandwidthTest();
void StopBandwidthTest(StopWait wait);
// requester: the credentials of the pipe client that asked; the restore
// runs only for an administrator.
void StartVssRestore(std::int64_t requestId, const PipeClientCredentials& requester);
void StopVssRestore(StopWait wait);

// The backup's running lock, for work that must not overlap a backup
// (the VSS scan): TryWait, then Post.
wxSemaphore& GetBackupRunningLock();
// The restore's running lock, for the restores thread that waits for the
// end of each request's run.
wxSemaphore& GetRestoreRunningLock();
