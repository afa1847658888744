#include "platform/input/display_idle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

DisplayIdle::~DisplayIdle()
{
    if (display)
        XCloseDisplay(display);
}

bool DisplayIdle::Open()
{
    if (display)
        return true;
    display = XOpenDisplay(nullptr);
    int eventBase = 0;
    int errorBase = 0;
    if (display && !XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        XCloseDisplay(display);
        display = nullptr;
    }
    return display != nullptr;
}

bool DisplayIdle::GetIdleMilliseconds(DWORD& idle)
{
    if (!display)
        return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    const bool answered = info && XScreenSaverQueryInfo(display, DefaultRootWindow(display), info);
    if (answered)
        idle = DWORD(info->idle);
    XFree(info);
    return answered;
}
