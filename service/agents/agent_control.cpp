/*
 * Gives each of the four agents a slot, made on first use, and turns starts and stops into calls
 * on it. A start hands the slot a factory, which runs within that call and only once the running
 * lock is taken. Most factories just build their agent; the one for restores first takes the
 * request from the store, checks who announced it and finds a key, and gives null when a step
 * fails. The event queue is shared by the slots and read as each agent is made.
 */
#include "service/agents/agent_control.h"

#include "net/reply_codes.h"
#include "platform/security/file_system_identity.h"
#include "runtime/log/log.h"
#include "runtime/settings/user_info.h"
#include "runtime/settings/user_key.h"
#include "service/agents/agent_slot.h"
#include "service/agents/backup_agent.h"
#include "service/agents/bandwidth_test.h"
#include "service/agents/restore_agent.h"
#include "service/agents/vss_restore_thread.h"
#include "stores/restores/restores_db.h"

#include <algorithm>
#include <atomic>

namespace {

// Atomic because it is set and read on different threads without a lock.
std::atomic<SyncQueue<PipeMessageBase>*> eventQueue{nullptr};

// Never destroyed: an agent may still be finishing while the process ends.
AgentSlot& BackupSlot()
{
    static AgentSlot& slot = *new AgentSlot(L"backup");
    return slot;
}

AgentSlot& RestoreSlot()
{
    static AgentSlot& slot = *new AgentSlot(L"restore");
    return slot;
}

AgentSlot& BandwidthTestSlot()
{
    static AgentSlot& slot = *new AgentSlot(L"bandwidth test");
    return slot;
}

AgentSlot& VssRestoreSlot()
{
    static AgentSlot& slot = *new AgentSlot(L"VSS Restore");
    return slot;
}

void StopAgent(AgentSlot& slot, std::optional<std::int32_t> cancelCode, StopWait wait)
{
    if (wait == StopWait::Join)
        slot.Stop(cancelCode);
    else
        slot.AskToStop(cancelCode);
}

// The key schedule for the data of a request; false (logged) when there
// is none to be had.
bool ChooseRestoreKey(const wxString& encryptionKey, BF_KEY& key)
{
    // A key named by the request goes before the client's own setting: such a request can be
    // restored even when the encryption type is 2. If that key cannot be read, there is no
    // fallback to another one.
    if (!encryptionKey.empty()) {
        if (ReadUserKey(encryptionKey, &key, nullptr))
            return true;
        LogError("Specific encryption set, but no key available for restore");
        return false;
    }
    switch (const int type = GetEncryptionType()) {
    case 0:
        return SetDefaultBlowfishKey(&key);
    case 1:
        if (GetUserKey(&key, nullptr))
            return true;
        LogError("User encryption set, but no key available for restore");
        return false;
    case 2:
        LogError("Unable to restore files when encryption isn't set.");
        return false;
    default:
        // No key can be chosen for a type this version does not know.
        LogError("Unable to restore files with unknown encryption type %d.", type);
        return false;
    }
}

} // namespace

void SetAgentEventQueue(SyncQueue<PipeMessageBase>* events)
{
    eventQueue = events;
}

void StartBackup(std::int32_t kind, std::int32_t value)
{
    // The queue is read inside the factory, so a start that finds the slot busy neither reads it
    // nor makes an agent.
    BackupSlot().Start([kind, value](wxSemaphore& lock) { return new BackupAgent(eventQueue, lock, kind, value); });
}

void StopBackup(std::int32_t cancelCode, StopWait wait)
{
    StopAgent(BackupSlot(), cancelCode, wait);
}

bool StartRestore(std::int64_t restoreId, const std::vector<RestoreAnnouncement>& announcements)
{
    // The request is taken from the store only under the running lock, so one that arrives during
    // a restore stays untouched. Capturing the announcements by reference is sound because the
    // factory has returned before StartQuietly does.
    return RestoreSlot().StartQuietly([restoreId, &announcements](wxSemaphore& lock) -> ServiceAgent* {
        RestoresDb restores;
        RestoreRequest request;
        request.restoreId = restoreId;
        // Nothing was taken here, so the request is not completed either; null makes the slot
        // release its running lock.
        if (!restores.IsOpen() || !restores.StartRestore(restoreId, request.taken))
            return nullptr;
        const std::int64_t requesterId = request.taken.requester;
        // A refused request is closed with its reason, so that it is not
        // taken again and again. The account a request names is believed
        // only from root or that account, and only for the rows they
        // announced: anyone in the administrators group may write them.
        const auto mayVouch = [&](const RestoreAnnouncement& announcement) {
            // For requester 501, announcements by user 0 or 501 count and one by 502 does not. The
            // comparison is made in 64 bits, so a stored number too large for a user id is not cut
            // to match one.
            return announcement.userId == 0 || std::int64_t(announcement.userId) == requesterId;
        };
        // Account and digest must fit in the same announcement: a matching digest from some other
        // user does not make up for it. With no announcements the request is refused.
        const bool vouched = std::any_of(announcements.begin(), announcements.end(), [&](const auto& announcement) {
            return mayVouch(announcement) && announcement.digest == request.taken.digest;
        });
        if (!vouched) {
            // An announcement from an entitled account means that only the digest differed;
            // otherwise the account itself is the reason. The second message names just the first
            // announcer, or 0 if there is none.
            if (std::any_of(announcements.begin(), announcements.end(), mayVouch))
                LogError("Refused restore request %lld: its files changed after it was announced.",
                         static_cast<long long>(restoreId));
            else
                LogError("Refused restore request %lld: it names user %lld, but only user %u asked for it.",
                         static_cast<long long>(restoreId), static_cast<long long>(requesterId),
                         announcements.empty() ? 0u : unsigned(announcements.front().userId));
            // Logged by the store; a request left open is taken again after
            // the restores thread's growing wait.
            (void)restores.MarkRestoreComplete(restoreId, ResultCode::RestoreIdentityFailed);
            return nullptr;
        }
        FileSystemUser requester;
        // The range is tested before the cast, which would turn 4294967296 into 0, the root
        // account. An announcement by root can bring such a number this far.
        if (requesterId < 0 || requesterId > std::int64_t(UINT32_MAX) ||
            !LookupFileSystemUser(DWORD(requesterId), requester)) {
            LogError("Unable to restore request %lld: the user who asked for it is unknown.",
                     static_cast<long long>(request.restoreId));
            (void)restores.MarkRestoreComplete(request.restoreId, ResultCode::RestoreIdentityFailed);
            return nullptr;
        }
        BF_KEY key;
        // The key is found before the agent is made, so a request without one ends with its own
        // result and no thread is started.
        if (!ChooseRestoreKey(request.taken.encryptionKey, key)) {
            (void)restores.MarkRestoreComplete(request.restoreId, ResultCode::NoEncryptionKey);
            return nullptr;
        }
        // The request is moved, so nothing may read it after this line. From here the agent's
        // thread releases the running lock.
        return new RestoreAgent(eventQueue, lock, std::move(request), key, requester);
    });
}

void StopRestore(std::int32_t cancelCode, StopWait wait)
{
    StopAgent(RestoreSlot(), cancelCode, wait);
}

void StartBandwidthTest()
{
    BandwidthTestSlot().Start([](wxSemaphore& lock) { return new BandwidthTest(eventQueue, lock); });
}

void StopBandwidthTest(StopWait wait)
{
    StopAgent(BandwidthTestSlot(), std::nullopt, wait);
}

void StartVssRestore(std::int64_t requestId, const PipeClientCredentials& requester)
{
    // The credentials are captured by reference, which holds because the slot calls the factory
    // before Start returns.
    VssRestoreSlot().Start([requestId, &requester](wxSemaphore& lock) {
        return new VssRestoreThread(requestId, eventQueue, lock, requester);
    });
}

void StopVssRestore(StopWait wait)
{
    StopAgent(VssRestoreSlot(), std::nullopt, wait);
}

// While a caller holds this lock, StartBackup finds the slot busy and drops its start with a log
// line, so it should be held briefly and must be posted again.
wxSemaphore& GetBackupRunningLock()
{
    return BackupSlot().GetRunningLock();
}

wxSemaphore& GetRestoreRunningLock()
{
    return RestoreSlot().GetRunningLock();
}
