/*
 * Gathers each process's windows, then asks them one by one to close, giving each message the time
 * left until the process's deadline.
 */
#include "setup/window_close.h"

#include "platform/desktop/socket_wire.h"
#include "platform/desktop/window_messages.h"

#include <algorithm>

namespace {

constexpr WPARAM kCloseCommand = 0x100000; // notification code 16, id 0

BOOL CollectWindow(HWND window, LPARAM parameter)
{
    reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(window);
    return TRUE;
}

} // namespace

bool CloseProcessWindows(const std::vector<DWORD>& processes, bool viaCommand, const CloseBounds& bounds)
{
    const auto end = DeadlineAfter(bounds.overall);
    bool addressed = false;
    for (DWORD processId : processes) {
        if (MillisecondsLeft(end) == 0)
            break;
        // Capped by the overall deadline: with bounds of 30 s and 60 s, a process begun at 45 s
        // has until 60 s, not 75 s.
        const auto processEnd = std::min(end, DeadlineAfter(bounds.perProcess));
        std::vector<HWND> windows;
        EnumThreadWindows(processId, CollectWindow, LPARAM(&windows));
        // A window that does not answer in time still counts as addressed:
        // the installer is not held up for longer.
        addressed = addressed || !windows.empty();
        for (HWND window : windows) {
            const DWORD left = MillisecondsLeft(processEnd);
            // Leaves only this process's windows; the outer loop decides whether another process
            // is begun.
            if (left == 0)
                break;
            if (viaCommand)
                SendMessageWithin(window, WM_COMMAND, kCloseCommand, LPARAM(window), left);
            else
                PostMessageWithin(window, WM_CLOSE, 0, 0, left);
        }
    }
    return addressed;
}
