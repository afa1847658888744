#include "runtime/threads/stop_utils.h"

#include "runtime/threads/stoppable_thread.h"

#include <wx/thread.h>
#include <wx/utils.h>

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

bool IsStopRequested()
{
    wxThread* const thread = CurrentWorkerThread();
    return thread != nullptr && thread->TestDestroy();
}
