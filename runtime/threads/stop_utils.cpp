#include "runtime/threads/stop_utils.h"

#include "runtime/threads/stoppable_thread.h"

#include <wx/thread.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr unsigned long pollMilliseconds = 50;

// The wxThread of the caller; null on the main thread and on threads the
// base library did not start. IsMain comes first: before the base library
// is initialised it holds for every thread, and This may not be asked yet.
wxThread* CurrentWorkerThread()
{
    return wxThread::IsMain() ? nullptr : wxThread::This();
}

} // namespace

wxThreadError StopAndJoin(wxThread& thread, wxThread::ExitCode* exitCode, wxThreadWait waitMode)
{
    // A detached thread may free itself once asked: nothing of it is
    // touched after Delete.
    if (thread.IsDetached())
        return thread.Delete(exitCode, waitMode);
    const wxThreadError result = thread.Delete(nullptr, waitMode);
    // Delete fails for a thread that never ran, which has nothing to join.
    if (result != wxTHREAD_NO_ERROR)
        return result;
    const wxThread::ExitCode code = thread.Wait(waitMode);
    if (exitCode)
        *exitCode = code;
    return result;
}

bool SleepUnlessStopped(unsigned long milliseconds)
{
    wxThread* const thread = CurrentWorkerThread();
    if (thread == nullptr) {
        wxMilliSleep(milliseconds);
        return true;
    }
    if (auto* const stoppable = dynamic_cast<StoppableThread*>(thread))
        return stoppable->WaitForStop(milliseconds);
    for (unsigned long slept = 0; slept < milliseconds; slept += pollMilliseconds) {
        if (thread->TestDestroy())
            return false;
        wxMilliSleep(pollMilliseconds);
    }
    return true;
}

namespace {

template <typename Lock>
bool WaitOn(std::condition_variable_any& changed, Lock& lock, unsigned long milliseconds,
            const std::function<bool()>& ready)
{
    using Duration = std::chrono::milliseconds;
    wxThread* const thread = CurrentWorkerThread();
    if (thread == nullptr)
        return changed.wait_for(lock, Duration(milliseconds), ready);
    if (auto* const stoppable = dynamic_cast<StoppableThread*>(thread))
        return changed.wait_for(lock, stoppable->GetStopToken(), Duration(milliseconds), ready);
    for (unsigned long waited = 0; waited < milliseconds; waited += pollMilliseconds) {
        if (thread->TestDestroy())
            return ready();
        if (changed.wait_for(lock, Duration(std::min(pollMilliseconds, milliseconds - waited)), ready))
            return true;
    }
    return ready();
}

} // namespace

bool WaitUnlessStopped(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                       unsigned long milliseconds, const std::function<bool()>& ready)
{
    return WaitOn(changed, lock, milliseconds, ready);
}

bool WaitUnlessStopped(std::condition_variable_any& changed, MutexLock& lock, unsigned long milliseconds,
                       const std::function<bool()>& ready)
{
    return WaitOn(changed, lock, milliseconds, ready);
}

bool IsStopRequested()
{
    wxThread* const thread = CurrentWorkerThread();
    if (thread == nullptr)
        return false;
    // AskToStop sets only the event; Delete sets both.
    if (auto* const stoppable = dynamic_cast<StoppableThread*>(thread); stoppable && stoppable->IsStopEventSet())
        return true;
    return thread->TestDestroy();
}
