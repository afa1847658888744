/*
 * Answers a request for a reporter with a logged warning and starts no process.
 */
#include "service/threads/session_idle_monitor.h"

#include "runtime/log/log.h"

void SessionIdleMonitor::LaunchReporter(DWORD sessionId)
{
    LogWarning("No idle reporter started in session %u: this version has no session idle monitor.",
               static_cast<unsigned>(sessionId));
}
