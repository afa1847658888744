// Window handles of the desktop programs' top-level windows, as other
// processes address them (platform/desktop/window_messages.h): each window
// gets a number the first time it is asked for, unique in the process for
// its life, and the handle of that number in this process.
//
// A window that takes WM_COMMAND notifications addressed to it (the hook
// the GUI library has on Windows) derives from wxCommandHook; the running
// instance (running_instance.h) routes a WM_COMMAND whose lParam is the
// window's own handle to it, and WM_CLOSE to every window as a close
// request.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "platform/desktop/window_messages.h"

#include <vector>

class wxWindow;

class wxCommandHook {
public:
    virtual ~wxCommandHook() = default;
    // True when the notification was handled (code: the high word of
    // wParam, id: the low word).
    virtual bool MSWCommand(WORD code, WORD id) = 0;
};

// The window's handle in this process.
HWND GetWindowHandle(wxWindow* window);
// The top-level window of this process with the number; null when none
// (any more).
wxWindow* FindWindowByNumber(std::uint32_t number);
// The numbers of the top-level windows that are not being destroyed.
std::vector<std::uint32_t> GetTopLevelWindowNumbers();

// Handles one message addressed to window number; its result.
LRESULT DispatchWindowMessage(std::uint32_t number, UINT message, WPARAM wParam, LPARAM lParam);
