// The end of an agent's run, for threads that wait for it: each agent
// announces its end once its running lock is free (service_agent.h), so a
// waiter tests the lock again at that moment instead of polling it.
//
// Thread-safety: both functions are safe from any thread.
#pragma once

#include <functional>

void AnnounceAgentEnd();

// Waits until ready() holds (tested at once and after each announced end,
// under the announcements' lock), the time passes or the calling thread is
// asked to stop, which ends the wait as it ends SleepUnlessStopped; ready()
// when it returns.
bool WaitForAgentEnd(unsigned long milliseconds, const std::function<bool()>& ready);
