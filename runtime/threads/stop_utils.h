// Stop requests as the calling thread sees them.
#pragma once

#include "runtime/threads/mutex.h"

#include <wx/thread.h>

#include <condition_variable>
#include <functional>
#include <mutex>

// Sleeps the given time unless the calling thread is asked to stop: false as
// soon as it is, true when the whole time passed. On a StoppableThread the
// wait ends with the stop event; on another wxThread the stop test is polled
// every 50 ms (the time rounded up to a multiple of 50 ms); the main thread
// and threads the base library did not start sleep the whole time.
bool SleepUnlessStopped(unsigned long milliseconds);

// True only on a secondary wxThread that has been asked to stop: deleted,
// or for a StoppableThread its stop event set (AskToStop).
bool IsStopRequested();

// Asks another thread to stop (wxThread::Delete) and, when it is joinable,
// joins it, whether it still ran or had ended already: Delete joins only a
// thread that runs, and one that had ended would keep its stack for good. A
// detached thread is only asked. The exit code is given for a joinable
// thread that was joined.
wxThreadError StopAndJoin(wxThread& thread, wxThread::ExitCode* exitCode = nullptr,
                          wxThreadWait waitMode = wxTHREAD_WAIT_DEFAULT);

// Waits on changed, lock held, until ready() holds, the time passes or the
// calling thread is asked to stop, the stop ending the wait as it ends
// SleepUnlessStopped; ready() when it returns. The notifier must change what
// ready() reads under the same mutex.
bool WaitUnlessStopped(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                       unsigned long milliseconds, const std::function<bool()>& ready);
bool WaitUnlessStopped(std::condition_variable_any& changed, MutexLock& lock, unsigned long milliseconds,
                       const std::function<bool()>& ready);
