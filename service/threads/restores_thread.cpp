#include "service/threads/restores_thread.h"

#include "net/reply_codes.h"
#include "runtime/log/log.h"
#include "runtime/threads/stop_utils.h"
#include "service/agents/agent_control.h"
#include "service/agents/agent_ends.h"
#include "service/threads/restore_announcements.h"
#include "stores/restores/restores_db.h"

#include <algorithm>

RestoresThread::RestoresThread(RestoresThreadHolder& holder, bool serviceStart)
    : holder(holder), serviceStart(serviceStart)
{
}

RestoresThread::~RestoresThread()
{
    if (!left)
        holder.Ended(this);
}

namespace {

// A request that could not be taken (a database failure) is asked for
// again after a wait that doubles from the first up to the longest.
constexpr unsigned long kFirstRetryWait = 100;
constexpr unsigned long kLongestRetryWait = 60000;

// Closes every open request that no client announced.
void RefuseUnannounced(RestoresDb& restores)
{
    std::vector<std::int64_t> open;
    if (!restores.GetOpenRestores(open))
        return;
    const std::map<std::int64_t, std::vector<RestoreAnnouncement>> announced = ReadRestoreAnnouncements();
    for (const std::int64_t restoreId : open) {
        if (announced.count(restoreId))
            continue;
        LogError("Refused restore request %lld: no client announced it.", static_cast<long long>(restoreId));
        // Logged by the store; an unannounced request is never run, and the
        // next start of the service refuses it again.
        (void)restores.MarkRestoreComplete(restoreId, ResultCode::RestoreIdentityFailed);
    }
}

// The oldest open request that a client announced, with its announcers;
// the announcements of requests no longer open are dropped.
bool NextAnnouncedRestore(RestoresDb& restores, std::int64_t& restoreId,
                          std::vector<RestoreAnnouncement>& announcements)
{
    std::vector<std::int64_t> open;
    if (!restores.GetOpenRestores(open))
        return false;
    bool found = false;
    for (const auto& [announcedId, sealed] : ReadRestoreAnnouncements()) {
        if (!std::binary_search(open.begin(), open.end(), announcedId)) {
            ForgetRestoreAnnouncement(announcedId);
        } else if (!found) {
            found = true;
            restoreId = announcedId;
            announcements = sealed;
        }
    }
    return found;
}

} // namespace

wxThread::ExitCode RestoresThread::Work()
{
    RestoresDb restores;
    // Offers made before the thread ran are announcements too.
    SealRestoreAnnouncements(restores);
    if (serviceStart)
        RefuseUnannounced(restores);
    wxSemaphore& restoreLock = GetRestoreRunningLock();
    std::int64_t restoreId = 0;
    std::vector<RestoreAnnouncement> announcements;
    unsigned long retryWait = kFirstRetryWait;
    for (;;) {
        SealRestoreAnnouncements(restores);
        if (!NextAnnouncedRestore(restores, restoreId, announcements)) {
            // Left only with no offer waiting, under the holder's lock: an
            // offer made after that starts a new thread.
            if (holder.LeaveIfIdle(this)) {
                left = true;
                return nullptr;
            }
            continue;
        }
        if (IsStopRequested())
            return nullptr;
        if (StartRestore(restoreId, announcements)) {
            retryWait = kFirstRetryWait;
        } else {
            if (!SleepUnlessStopped(retryWait))
                return nullptr;
            retryWait = std::min(retryWait * 2, kLongestRetryWait);
        }
        // Woken by the agent's end, an offered announcement (sealed now, as
        // its request stands now, however long this restore takes) or a
        // stop request; the bound is only a ceiling.
        bool ended = false;
        const auto endedOrOffered = [&] {
            ended = ended || restoreLock.TryWait() == wxSEMA_NO_ERROR;
            return ended || HasOfferedRestoreAnnouncements();
        };
        for (;;) {
            if (WaitForAgentEnd(kLongestRetryWait, endedOrOffered) && ended)
                break;
            if (IsStopRequested()) {
                if (ended)
                    restoreLock.Post();
                return nullptr;
            }
            SealRestoreAnnouncements(restores);
        }
        restoreLock.Post();
    }
}

void RestoresThreadHolder::StartIfNone(bool serviceStart)
{
    std::unique_lock guard(lock);
    if (thread)
        return;
    auto* created = new RestoresThread(*this, serviceStart);
    // A thread that ends at once leaves the record only once the lock is
    // free, after it was made.
    if (created->Run() == wxTHREAD_NO_ERROR) {
        thread = created;
        return;
    }
    guard.unlock();
    LogError("Unable to start the restores thread.");
    // Never run, so it does not free itself; its destructor takes the lock.
    delete created;
}

void RestoresThreadHolder::Stop()
{
    std::unique_lock guard(lock);
    if (!thread)
        return;
    // A detached thread is only asked here; its end is awaited below, with
    // the lock free so that it can leave the record.
    thread->RequestStop();
    ended.wait(guard, [this] { return thread == nullptr; });
}

bool RestoresThreadHolder::LeaveIfIdle(RestoresThread* leaving)
{
    std::lock_guard guard(lock);
    if (HasOfferedRestoreAnnouncements())
        return false;
    if (thread == leaving)
        thread = nullptr;
    ended.notify_all();
    return true;
}

void RestoresThreadHolder::Ended(RestoresThread* ending)
{
    std::lock_guard guard(lock);
    if (thread == ending)
        thread = nullptr;
    ended.notify_all();
}
