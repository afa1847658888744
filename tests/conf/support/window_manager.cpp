/*
 * Starts openbox, if it is installed, and waits until some client owns the window-manager
 * selection of screen 0, which is what running records. The process id is kept even when that wait
 * fails, so the destructor still ends the program and waits for it.
 */
#include "tests/conf/support/window_manager.h"

#include "tests/conf/conf_fixture.h"
#include "tests/support/programs.h"

#include <X11/Xlib.h>
#include <wx/utils.h>

#include <csignal>
#include <unistd.h>

namespace {

// A manager owns the screen's selection "WM_S<screen>" (ICCCM).
bool ScreenIsManaged()
{
    Display* display = wxGetX11Display();
    if (!display)
        return false;
    const Atom selection = XInternAtom(display, "WM_S0", False);
    return XGetSelectionOwner(display, selection) != None;
}

} // namespace

WindowManager::WindowManager()
{
    if (access("/usr/bin/openbox", X_OK) != 0)
        return;
    process = StartProgram("/usr/bin/openbox", {"--sm-disable"}, &errorPipe);
    running = process > 0 && Pump(ScreenIsManaged, std::chrono::seconds(30));
}

WindowManager::~WindowManager()
{
    if (process <= 0)
        return;
    kill(process, SIGTERM);
    WaitProgram(process, errorPipe);
}
