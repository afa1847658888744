// The window backend of the desktop programs: the toolkit's metrics,
// colours and image decoder for the window and drawing calls of the
// modules they load (platform/gdi/window_backend.h).
#pragma once

#include <cstdint>

// A top-level window that answers the window messages the loaded modules
// send it (SendMessageW); 0 for a message it does not know.
class WindowMessageTarget {
public:
    virtual std::int64_t OnWindowMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) = 0;

protected:
    ~WindowMessageTarget() = default;
};

// Installs it for the process; the program calls it once at its start.
void InstallWxWindowBackend();

class wxWindow;
// The window of ours (a modeless dialog's or a top-level one) that a
// module's window handle names; null for any other handle.
wxWindow* FindOwnWindow(void* handle);
