// Stop requests as the calling thread sees them.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

// Sleeps the given time unless the calling thread is asked to stop: false as
// soon as it is, true when the whole time passed. On a StoppableThread the
// wait ends with the stop event; on another wxThread the stop test is polled
// every 50 ms (the time rounded up to a multiple of 50 ms); the main thread
// and threads the base library did not start sleep the whole time.
bool SleepUnlessStopped(unsigned long milliseconds);

// True only on a secondary wxThread that has been asked to stop.
bool IsStopRequested();

// Waits on changed, lock held, until ready() holds, the time passes or the
// calling thread is asked to stop, the stop ending the wait as it ends
// SleepUnlessStopped; ready() when it returns. The notifier must change what
// ready() reads under the same mutex.
bool WaitUnlessStopped(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                       unsigned long milliseconds, const std::function<bool()>& ready);
