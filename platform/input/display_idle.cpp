#include "platform/input/display_idle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <dlfcn.h>

namespace {

// The X libraries are loaded when a reporter first opens a display, not
// with the program: the service links this code but must map no X library.
// They stay loaded for the life of the process.
struct XFunctions {
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XScreenSaverQueryExtension) queryExtension = nullptr;
    decltype(&XScreenSaverAllocInfo) allocInfo = nullptr;
    decltype(&XScreenSaverQueryInfo) queryInfo = nullptr;
};

template <typename Function>
bool Find(void* library, const char* name, Function& function)
{
    function = library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
    return function != nullptr;
}

// Null when either library or one of its functions is missing.
const XFunctions* LoadX()
{
    static const XFunctions* const loaded = [] () -> const XFunctions* {
        static XFunctions functions;
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void* screenSaver = dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL);
        const bool found = Find(x11, "XOpenDisplay", functions.openDisplay) &&
                           Find(x11, "XCloseDisplay", functions.closeDisplay) && Find(x11, "XFree", functions.free) &&
                           Find(screenSaver, "XScreenSaverQueryExtension", functions.queryExtension) &&
                           Find(screenSaver, "XScreenSaverAllocInfo", functions.allocInfo) &&
                           Find(screenSaver, "XScreenSaverQueryInfo", functions.queryInfo);
        return found ? &functions : nullptr;
    }();
    return loaded;
}

} // namespace

DisplayIdle::~DisplayIdle()
{
    if (display)
        LoadX()->closeDisplay(display);
}

bool DisplayIdle::Open()
{
    if (display)
        return true;
    const XFunctions* x = LoadX();
    if (!x)
        return false;
    display = x->openDisplay(nullptr);
    int eventBase = 0;
    int errorBase = 0;
    if (display && !x->queryExtension(display, &eventBase, &errorBase)) {
        x->closeDisplay(display);
        display = nullptr;
    }
    return display != nullptr;
}

bool DisplayIdle::GetIdleMilliseconds(DWORD& idle)
{
    if (!display)
        return false;
    const XFunctions* x = LoadX();
    XScreenSaverInfo* info = x->allocInfo();
    const bool answered = info && x->queryInfo(display, DefaultRootWindow(display), info);
    if (answered)
        idle = DWORD(info->idle);
    x->free(info);
    return answered;
}
