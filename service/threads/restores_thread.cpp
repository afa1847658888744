#include "service/threads/restores_thread.h"

#include "runtime/log/log.h"
#include "runtime/threads/stop_utils.h"
#include "service/agents/agent_control.h"
#include "stores/restores/restores_db.h"

RestoresThread::RestoresThread(RestoresThreadHolder& holder, SyncQueue<PipeMessageBase>* events)
    : holder(holder), events(events)
{
}

RestoresThread::~RestoresThread()
{
    holder.Ended(this);
}

namespace {

constexpr unsigned long kPollInterval = 100;

} // namespace

wxThread::ExitCode RestoresThread::Work()
{
    RestoresDb restores;
    wxSemaphore& restoreLock = GetRestoreRunningLock();
    while (restores.HasPendingRestore()) {
        if (IsStopRequested())
            return nullptr;
        // A request that could not be taken (a database failure) is not
        // asked for again at once.
        if (!StartRestore() && !SleepUnlessStopped(kPollInterval))
            return nullptr;
        while (restoreLock.TryWait() != wxSEMA_NO_ERROR)
            if (!SleepUnlessStopped(kPollInterval))
                return nullptr;
        restoreLock.Post();
    }
    return nullptr;
}

void RestoresThreadHolder::StartIfNone(SyncQueue<PipeMessageBase>* events)
{
    std::unique_lock guard(lock);
    if (thread)
        return;
    auto* created = new RestoresThread(*this, events);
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

void RestoresThreadHolder::Ended(RestoresThread* ending)
{
    std::lock_guard guard(lock);
    if (thread == ending)
        thread = nullptr;
    ended.notify_all();
}
