/*
 * Runs window threads as queues drained by whichever thread calls PumpWindowThreads.
 * CreateWindowThread, SendNotifyMessageW and PostQuitMessage record work under lock and wake the
 * backend; the pump then takes one step at a time from TakeStep and runs the routine's Begin,
 * Dispatch or End. These may call back into the functions here, and lock is not recursive, so it
 * is released before a routine, a dialog procedure or the backend's dialogWindow runs. The
 * thread_local current tells the nested calls which window thread they act for.
 */
#include "platform/gdi/window_threads.h"

#include "platform/base/last_error.h"
#include "platform/gdi/window_backend.h"
#include "platform/system/tick_count.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Windows' USER_TIMER_MINIMUM: a shorter period would starve the queue.
constexpr UINT ShortestTimerPeriod = 10;

struct Timer {
    Dialog* window;
    std::uintptr_t id;
    UINT period;
    // In GetTickCount64 milliseconds; a timer fires at the first drain at or after this time.
    ULONGLONG due;
};

// Members are destroyed in reverse order, so the dialogs are freed before the routine that made
// them.
struct ThreadState {
    std::unique_ptr<WindowThread> routine;
    std::deque<MSG> queue;                       // guarded by lock
    std::vector<Timer> timers;                   // guarded by lock
    std::vector<std::unique_ptr<Dialog>> dialogs; // every dialog made, until the thread ends
    bool begun = false;                          // guarded by lock
    bool quit = false;                           // guarded by lock
    // Dispatch calls now on the stack, more than one when a Dispatch drains the queues again; End
    // waits for 0.
    int dispatching = 0;                         // guarded by lock
};

std::mutex lock;
std::vector<std::unique_ptr<ThreadState>> threads; // guarded by lock
// Remove drops a thread's dialogs from here under the same lock as the thread itself, so the
// thread pointer of a window found here is valid while lock is held.
std::set<Dialog*> liveWindows;                    // guarded by lock
bool headless = false;                            // guarded by lock
// The thread whose Begin or Dispatch runs, or whose window is destroyed.
thread_local ThreadState* current = nullptr;

// Sets current for a scope and puts back the earlier value, not null: when a Dispatch of one
// thread pumps and another thread's Dispatch runs inside it, the first is current again
// afterwards.
class CurrentThread {
public:
    explicit CurrentThread(ThreadState* thread) : before(current) { current = thread; }
    ~CurrentThread() { current = before; }

private:
    ThreadState* before;
};

void Draw(Dialog* window, int request)
{
    const WindowBackend* backend = GetWindowBackend();
    if (backend && backend->dialogWindow)
        backend->dialogWindow(window, request);
}

// REQUIRES: lock held.
bool CanDrain(const WindowBackend* backend)
{
    return headless || (backend && backend->callOnGuiThread && backend->callLater && backend->dialogWindow);
}

// REQUIRES: lock held.
void Wake()
{
    // The caller holds lock and PumpWindowThreads takes it, so callOnGuiThread has to defer the
    // function; running it at once would deadlock.
    const WindowBackend* backend = GetWindowBackend();
    if (!headless && backend && backend->callOnGuiThread)
        backend->callOnGuiThread(PumpWindowThreads);
}

enum class Step { None, Begin, Message, End };

// The next thing to do, taken under the lock.
Step TakeStep(ThreadState*& thread, MSG& message)
{
    // Scans from the oldest thread and returns at the first work found, so an earlier thread's
    // messages go before a later thread's. Marking the step as taken under the same lock keeps a
    // nested pump from taking it again.
    std::lock_guard guard(lock);
    const ULONGLONG now = GetTickCount64();
    for (const std::unique_ptr<ThreadState>& candidate : threads) {
        thread = candidate.get();
        if (!thread->begun) {
            thread->begun = true;
            return Step::Begin;
        }
        if (!thread->queue.empty()) {
            message = thread->queue.front();
            thread->queue.pop_front();
            // Counted before lock is released, so that a pump nested in this Dispatch sees it and
            // does not end the thread under the running routine.
            ++thread->dispatching;
            return Step::Message;
        }
        // WM_QUIT comes before the timers, as on Windows.
        if (thread->quit) {
            if (thread->dispatching == 0)
                return Step::End;
            // The Dispatch still running belongs to an outer pump, which lowers the count when it
            // returns and finds End on its next pass. Until then the thread's timers stay silent.
            continue;
        }
        for (Timer& timer : thread->timers) {
            if (now >= timer.due) {
                // Counted from now rather than from the old due time, so missed periods are not
                // made up: due 100 with period 10, drained at 135, gives one message and is next
                // due at 145.
                timer.due = now + timer.period;
                message = {timer.window, WM_TIMER, timer.id, 0};
                ++thread->dispatching;
                return Step::Message;
            }
        }
    }
    return Step::None;
}

// Takes the thread out of the list; its dialogs are freed with it.
std::unique_ptr<ThreadState> Remove(ThreadState* thread)
{
    std::lock_guard guard(lock);
    const auto found = std::find_if(threads.begin(), threads.end(),
                                    [thread](const std::unique_ptr<ThreadState>& entry) { return entry.get() == thread; });
    // Moved out before the erase and returned, so the routine and dialogs are destroyed after lock
    // is released and their destructors may call functions that take it. The thread must still be
    // in the list.
    std::unique_ptr<ThreadState> removed = std::move(*found);
    threads.erase(found);
    for (const std::unique_ptr<Dialog>& dialog : removed->dialogs)
        liveWindows.erase(dialog.get());
    return removed;
}

void ScheduleTimers()
{
    const WindowBackend* backend = GetWindowBackend();
    std::lock_guard guard(lock);
    if (headless || !backend || !backend->callLater)
        return;
    // The largest value stands for no timer at all, in which case no later call is requested.
    ULONGLONG next = ~ULONGLONG(0);
    for (const std::unique_ptr<ThreadState>& thread : threads) {
        for (const Timer& timer : thread->timers)
            next = std::min(next, timer.due);
    }
    if (next == ~ULONGLONG(0))
        return;
    const ULONGLONG now = GetTickCount64();
    // One request covers all timers, since callLater replaces the earlier one for the same
    // function. At 4990, timers due at 5000 and 5040 ask for 10 ms; an overdue timer asks for 0,
    // where a plain unsigned subtraction would wrap.
    backend->callLater(PumpWindowThreads, unsigned(next > now ? next - now : 0));
}

} // namespace

BOOL CreateWindowThread(std::unique_ptr<WindowThread> routine)
{
    std::lock_guard guard(lock);
    if (!CanDrain(GetWindowBackend())) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    auto thread = std::make_unique<ThreadState>();
    thread->routine = std::move(routine);
    threads.push_back(std::move(thread));
    Wake();
    return TRUE;
}

Dialog* CreateDialogParamW(const DialogTemplate& resource, void*, DLGPROC procedure, LPARAM parameter)
{
    if (!current) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto dialog = std::make_unique<Dialog>(resource, procedure);
    Dialog* window = dialog.get();
    window->thread = current;
    {
        std::lock_guard guard(lock);
        // Owned and live before any call goes out, so the WM_INITDIALOG handler can already set
        // timers or post to its own window.
        current->dialogs.push_back(std::move(dialog));
        liveWindows.insert(window);
    }
    Draw(window, DialogWindowCreate);
    window->Send(WM_INITDIALOG, 0, parameter);
    // The handler may have destroyed the dialog. The pointer returned is then no live window, but
    // its memory stays with the thread.
    if (IsWindow(window))
        Draw(window, DialogWindowDraw);
    return window;
}

BOOL DestroyWindow(Dialog* window)
{
    if (!IsWindow(window))
        return FALSE;
    auto* thread = static_cast<ThreadState*>(window->thread);
    {
        std::lock_guard guard(lock);
        // Taken out first, so a DestroyWindow from within the WM_DESTROY handler returns FALSE
        // instead of recursing, and new messages and timers are refused.
        liveWindows.erase(window);
    }
    Draw(window, DialogWindowClose);
    // Makes the window's own thread current, so a PostQuitMessage in the WM_DESTROY handler ends
    // that thread, whichever one called.
    CurrentThread running(thread);
    window->Send(WM_DESTROY, 0, 0);
    std::lock_guard guard(lock);
    std::erase_if(thread->timers, [window](const Timer& timer) { return timer.window == window; });
    return TRUE;
}

BOOL IsWindow(Dialog* window)
{
    std::lock_guard guard(lock);
    return liveWindows.contains(window);
}

BOOL ShowWindow(Dialog* window, int command)
{
    if (!IsWindow(window))
        return FALSE;
    // The result is the earlier visibility, not success: FALSE also comes back for a live window
    // that was hidden.
    const bool before = window->shown;
    window->shown = command != SW_HIDE;
    Draw(window, DialogWindowDraw);
    return before;
}

BOOL SetWindowTextW(Dialog* window, const wchar_t* text)
{
    if (!IsWindow(window))
        return FALSE;
    window->title = text ? text : L"";
    Draw(window, DialogWindowDraw);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* message)
{
    if (!message->window || !IsWindow(message->window))
        return 0;
    const LRESULT result = message->window->Send(message->message, message->wParam, message->lParam);
    // Checked again because the procedure may have destroyed the window; otherwise it is redrawn
    // to show what the handler changed.
    if (IsWindow(message->window))
        Draw(message->window, DialogWindowDraw);
    return result;
}

BOOL SendNotifyMessageW(Dialog* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Held from the liveness check to the push, so the window's thread cannot be removed in
    // between.
    std::lock_guard guard(lock);
    if (!liveWindows.contains(window))
        return FALSE;
    // A GUI thread held up must not let a busy sender fill the memory.
    auto& queue = static_cast<ThreadState*>(window->thread)->queue;
    // With 9999 messages waiting one more is taken; with 10000 it is refused.
    if (queue.size() >= PostedMessageQuota) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    queue.push_back({window, message, wParam, lParam});
    Wake();
    return TRUE;
}

std::uintptr_t SetTimer(Dialog* window, std::uintptr_t id, UINT milliseconds)
{
    {
        std::lock_guard guard(lock);
        if (!liveWindows.contains(window))
            return 0;
        auto* thread = static_cast<ThreadState*>(window->thread);
        std::erase_if(thread->timers,
                      [window, id](const Timer& timer) { return timer.window == window && timer.id == id; });
        // A request for 0 ms becomes 10. With a period of 0 a timer would be due again at once,
        // and the pump would never run out of steps.
        const UINT period = std::max(milliseconds, ShortestTimerPeriod);
        thread->timers.push_back({window, id, period, GetTickCount64() + period});
    }
    // Outside the block above because ScheduleTimers takes lock itself.
    ScheduleTimers();
    return id;
}

BOOL KillTimer(Dialog* window, std::uintptr_t id)
{
    std::lock_guard guard(lock);
    if (!window || !window->thread)
        return FALSE;
    auto* thread = static_cast<ThreadState*>(window->thread);
    // WM_TIMER is made at the moment of delivery and never queued here, so none is left waiting. A
    // later call already requested may still come; it finds nothing due and schedules anew.
    return std::erase_if(thread->timers,
                         [window, id](const Timer& timer) { return timer.window == window && timer.id == id; }) > 0;
}

void PostQuitMessage(int)
{
    // Only sets the flag: messages already queued are still dispatched before End. The exit code
    // is dropped.
    std::lock_guard guard(lock);
    if (current)
        current->quit = true;
    Wake();
}

void SetHeadlessWindowThreads(bool on)
{
    std::lock_guard guard(lock);
    headless = on;
}

void PumpWindowThreads()
{
    for (;;) {
        ThreadState* thread = nullptr;
        MSG message;
        const Step step = TakeStep(thread, message);
        if (step == Step::None)
            break;
        if (step == Step::Begin) {
            CurrentThread running(thread);
            // A false Begin removes the thread with anything it queued or created, and End is not
            // called.
            if (!thread->routine->Begin())
                Remove(thread);
        } else if (step == Step::Message) {
            {
                CurrentThread running(thread);
                thread->routine->Dispatch(message);
            }
            std::lock_guard guard(lock);
            --thread->dispatching;
        } else {
            {
                CurrentThread running(thread);
                thread->routine->End();
            }
            Remove(thread);
        }
    }
    // Reached once nothing is due, so the next call is set for the nearest timer left.
    ScheduleTimers();
}

std::size_t CountWindowThreads()
{
    std::lock_guard guard(lock);
    return threads.size();
}
