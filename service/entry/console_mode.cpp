/*
 * Starts the library and the application object, then parks the main thread until the control
 * handler sets the shared flag and wakes it; the stop routine runs on the main thread, not in the
 * handler.
 */
#include "service/entry/console_mode.h"

#include "platform/process/console_control.h"
#include "service/app/base_library_start.h"
#include "service/app/tavro_app.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

// The event that a console control signals.
std::mutex stopLock;
std::condition_variable stopRequested;
bool stopSignalled = false; // guarded by stopLock

BOOL ConsoleCtrlHandler(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        std::lock_guard guard(stopLock);
        stopSignalled = true;
        stopRequested.notify_all();
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

int RunConsoleMode(const std::vector<std::wstring>& arguments)
{
    if (!StartBaseLibrary(arguments) || !wxTheApp->CallOnInit())
        return 1;
    std::fputs("Running as a process... Hit Ctrl+C to stop.\n", stdout);
    std::fflush(stdout);
    SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
    {
        std::unique_lock guard(stopLock);
        // The flag is tested before waiting, so a control event that arrives between the handler's
        // registration and this line is not lost, and a spurious wake-up goes back to waiting.
        stopRequested.wait(guard, [] { return stopSignalled; });
    }
    SetConsoleCtrlHandler(ConsoleCtrlHandler, FALSE);
    StopServiceThreads();
    return 0;
}
