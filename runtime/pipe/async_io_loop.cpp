/*
 * Turns what arrives at one completion port into callbacks on the thread that calls Run. Run waits
 * no longer than the earliest timer allows, then dispatches by key: reserved keys stand for the
 * loop's own events, and another key is the address of the object whose I/O completed. Other
 * threads change the queues under the lock and post a key to wake the wait. Entries are taken out
 * under the lock and called after it is released, so a callback may itself defer, add timers or
 * quit.
 */
#include "runtime/pipe/async_io_loop.h"

#include "runtime/log/log.h"
#include "runtime/pipe/async_io_object.h"

#include "platform/files/files.h"
#include "platform/io/completion_port.h"
#include "platform/system/tick_count.h"

#include <atomic>

namespace {

std::atomic<AsyncIOLoop*> processLoop{nullptr};

} // namespace

AsyncIOLoop::AsyncIOLoop() : tick(GetTickCount())
{
    processLoop = this;
}

AsyncIOLoop::~AsyncIOLoop()
{
    AsyncIOLoop* self = this;
    // Clears the pointer only if it still names this loop.
    processLoop.compare_exchange_strong(self, nullptr);
    if (port)
        CloseHandle(port);
}

AsyncIOLoop* AsyncIOLoop::GetInstance()
{
    return processLoop;
}

bool AsyncIOLoop::CreatePort()
{
    HANDLE created = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (!created) {
        LogSysError("Failed to create completion port");
        return false;
    }
    std::lock_guard guard(lock);
    port = created;
    // Defer posts a key only when a port exists, so calls queued earlier have no packet to wake
    // the loop. Timers need none, as Run computes its first wait from them.
    if (!deferredCalls.empty())
        PostKey(AsyncIOKey::DeferredCalls);
    return true;
}

bool AsyncIOLoop::AssociateHandle(HANDLE handle, AsyncIOObject* object)
{
    HANDLE loopPort;
    {
        std::lock_guard guard(lock);
        loopPort = port;
    }
    // The port must exist by now: given a null port, this function creates a new one instead of
    // binding to the loop's.
    if (!CreateIoCompletionPort(handle, loopPort, reinterpret_cast<std::uintptr_t>(object), 0)) {
        LogSysError("Failed to register handle for completion port");
        return false;
    }
    return true;
}

void AsyncIOLoop::Run()
{
    HANDLE loopPort;
    {
        std::lock_guard guard(lock);
        loopPort = port;
    }
    if (!loopPort)
        return;
    for (;;) {
        DWORD waitTime;
        {
            std::lock_guard guard(lock);
            // Checked before each wait, because a Quit that came before the port was created
            // posted no packet.
            if (quitRequested)
                return;
            tick.Update(GetTickCount());
            waitTime = TimeToNextTimer();
        }
        SetLastError(ERROR_SUCCESS);
        DWORD bytes = 0;
        std::uintptr_t key = 0;
        OVERLAPPED* overlapped = nullptr;
        const BOOL dequeued = GetQueuedCompletionStatus(loopPort, &bytes, &key, &overlapped, waitTime);
        const DWORD error = dequeued ? ERROR_SUCCESS : GetLastError();
        {
            std::lock_guard guard(lock);
            tick.Update(GetTickCount());
        }
        // A failed I/O also reports false, but with its OVERLAPPED set; it goes on to the switch
        // so that its object receives the error. Only a null OVERLAPPED means that nothing was
        // dequeued.
        if (!dequeued && !overlapped) {
            if (error == WAIT_TIMEOUT) {
                RunDueTimers();
                continue;
            }
            // Nothing was dequeued and the port no longer answers: there is
            // nothing to dispatch, and waiting again would only spin.
            SetLastError(error);
            LogSysError("Failed to wait on completion port");
            return;
        }
        switch (key) {
        case AsyncIOKey::Quit:
            return;
        case AsyncIOKey::TimerChanged:
            RunDueTimers();
            break;
        case AsyncIOKey::DeferredCalls:
            RunDeferredCalls();
            break;
        case AsyncIOKey::HandleWait:
            OnHandleWait(bytes);
            break;
        default:
            callCounter = 0;
            reinterpret_cast<AsyncIOObject*>(key)->OnCompletion(overlapped, bytes, error);
            // Under steady I/O the wait may never time out, so deferred calls and due timers get
            // their turn after each completion.
            RunDeferredCalls();
            RunDueTimers();
            break;
        }
    }
}

void AsyncIOLoop::Quit()
{
    std::lock_guard guard(lock);
    // The flag stops the draining loops before their next callback; the posted key ends a wait
    // already in progress.
    quitRequested = true;
    if (port) {
        PostKey(AsyncIOKey::Quit);
        CancelWaitCompletions(port);
    }
    handleWaits.clear();
    waitsToRetry.clear();
}

void AsyncIOLoop::Call(void* context, Function function)
{
    // Calls 1 to 20 run directly and the 21st is deferred. The counter is not lowered when a call
    // returns; it starts again from 0 with the next callback the loop dispatches.
    if (++callCounter <= DirectCallLimit)
        function(context);
    else
        Defer(context, function);
}

void AsyncIOLoop::Defer(void* context, Function function)
{
    std::lock_guard guard(lock);
    // One packet serves the whole queue, since RunDeferredCalls drains until it is empty; only the
    // step from empty to non-empty needs a new one.
    const bool wasEmpty = deferredCalls.empty();
    deferredCalls.push_back(Callback{context, function});
    if (wasEmpty && port)
        PostKey(AsyncIOKey::DeferredCalls);
}

void AsyncIOLoop::AddTimer(const void* owner, void* context, Function function)
{
    std::lock_guard guard(lock);
    AddTimerLocked(owner, Callback{context, function});
}

void AsyncIOLoop::AddTimerLocked(const void* owner, Callback callback)
{
    // A caller on another thread may come long after the loop last read the tick.
    const std::uint64_t due = tick.Update(GetTickCount()) + TimerDelay;
    const TimerQueue::iterator added = timers.emplace(due, Timer{owner, callback});
    // Replaces the owner's earlier entry. The earlier timer stays queued and still fires, but can
    // no longer be cancelled. Multimap iterators stay valid until their own element is erased, so
    // they can be kept here.
    if (owner)
        ownerTimers[owner] = added;
    // With one common delay, a new timer normally comes first only when the queue was empty. The
    // loop may then be in a far longer wait and must be woken to shorten it.
    if (added == timers.begin() && port)
        PostKey(AsyncIOKey::TimerChanged);
}

void AsyncIOLoop::CancelTimers(const void* owner)
{
    std::lock_guard guard(lock);
    // A callback that RunDueTimers has already taken out is beyond reach and still runs.
    const auto entry = ownerTimers.find(owner);
    if (entry == ownerTimers.end())
        return;
    timers.erase(entry->second);
    ownerTimers.erase(entry);
}

void AsyncIOLoop::WaitForHandle(HANDLE handle, void* context, Function function)
{
    {
        std::lock_guard guard(lock);
        if (RegisterWait(handle, Callback{context, function}))
            return;
        if (GetLastError() == ERROR_TOO_MANY_OPEN_FILES) {
            waitsToRetry.push_back(PendingWait{handle, Callback{context, function}});
            // The first entry starts the one retry timer that serves the whole list; later entries
            // join it.
            if (waitsToRetry.size() == 1)
                AddTimerLocked(nullptr, Callback{this, RetryWaits});
        }
    }
    LogSysError("Failed to wait for handle");
}

bool AsyncIOLoop::RegisterWait(HANDLE handle, Callback callback)
{
    const DWORD id = nextWaitId++;
    handleWaits.emplace(id, callback);
    if (port && QueueWaitCompletion(port, handle, id, AsyncIOKey::HandleWait, nullptr))
        return true;
    handleWaits.erase(id);
    // Gives a missing port an error of its own, which WaitForHandle logs without queueing a retry.
    if (!port)
        SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

void AsyncIOLoop::RetryWaits(void* context)
{
    auto* loop = static_cast<AsyncIOLoop*>(context);
    std::lock_guard guard(loop->lock);
    // The list is moved out so that waits failing again can be added to the member while this copy
    // is walked.
    const std::vector<PendingWait> pending = std::move(loop->waitsToRetry);
    loop->waitsToRetry.clear();
    for (const PendingWait& wait : pending) {
        if (!loop->RegisterWait(wait.handle, wait.callback))
            loop->waitsToRetry.push_back(wait);
    }
    if (!loop->waitsToRetry.empty())
        loop->AddTimerLocked(nullptr, Callback{loop, RetryWaits});
}

DWORD AsyncIOLoop::TimeToNextTimer() const
{
    if (timers.empty())
        return LongestWait;
    const std::uint64_t due = timers.begin()->first;
    const std::uint64_t now = tick.Get();
    // Must come before the subtraction, which is unsigned and would wrap for an overdue timer. Due
    // at 1250, a tick of 1100 gives 150, and a tick of 1300 gives 0, which polls the port without
    // blocking.
    if (due <= now)
        return 0;
    return due - now < LongestWait ? DWORD(due - now) : LongestWait;
}

void AsyncIOLoop::RunDeferredCalls()
{
    for (;;) {
        Callback call;
        {
            std::lock_guard guard(lock);
            // Checked anew for each call: work deferred by a callback runs in this same pass, and
            // a Quit from a callback drops the rest.
            if (deferredCalls.empty() || quitRequested)
                return;
            call = deferredCalls.front();
            deferredCalls.pop_front();
        }
        callCounter = 0;
        call.function(call.context);
    }
}

void AsyncIOLoop::RunDueTimers()
{
    for (;;) {
        Callback call;
        {
            std::lock_guard guard(lock);
            if (timers.empty() || timers.begin()->first > tick.Get() || quitRequested)
                return;
            const TimerQueue::iterator due = timers.begin();
            // The owner's entry names its last timer; an earlier one firing
            // leaves the later one cancellable.
            if (due->second.owner) {
                const auto entry = ownerTimers.find(due->second.owner);
                if (entry != ownerTimers.end() && entry->second == due)
                    ownerTimers.erase(entry);
            }
            call = due->second.callback;
            // Erased before the call, so the callback may add or cancel timers of the same owner.
            timers.erase(due);
        }
        callCounter = 0;
        call.function(call.context);
    }
}

void AsyncIOLoop::OnHandleWait(DWORD waitId)
{
    Callback call;
    {
        std::lock_guard guard(lock);
        const auto wait = handleWaits.find(waitId);
        // A wait dropped by Quit may still have fired.
        if (wait == handleWaits.end())
            return;
        call = wait->second;
        handleWaits.erase(wait);
    }
    // Deferred, not called here, so it takes its place behind calls already queued. Defer takes
    // the lock itself, so the block above must have released it.
    if (call.function)
        Defer(call.context, call.function);
}

void AsyncIOLoop::PostKey(std::uintptr_t key)
{
    // Posting only fails for a port that is gone, and then nobody waits.
    PostQueuedCompletionStatus(port, 0, key, nullptr);
}
