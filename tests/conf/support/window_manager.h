// A window manager (openbox) on the test's X server for the tests that need
// one: window frames, and the frame extents a toolkit learns only once the
// window is shown. Started by the constructor, which returns once the
// manager has taken the screen; ended by the destructor.
#pragma once

#include <sys/types.h>

class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // False when no manager took the screen (none installed, or it failed).
    bool IsRunning() const { return running; }

private:
    pid_t process = -1;
    int errorPipe = -1;
    bool running = false;
};
