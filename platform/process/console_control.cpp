/*
 * Turns control signals into console events for the one installed handler. Installing creates a
 * ControlSignalWaiter, whose thread maps each signal with ConsoleEventOf and calls the handler;
 * removing destroys the waiter. No lock guards installedHandler and waiter.
 */
#include "platform/process/console_control.h"

#include "platform/base/last_error.h"
#include "platform/process/control_signals.h"

#include <memory>

namespace {

PHANDLER_ROUTINE installedHandler = nullptr;
std::unique_ptr<ControlSignalWaiter> waiter;

DWORD ConsoleEventOf(ControlSignal signal)
{
    switch (signal) {
    case ControlSignal::Interrupt:
        return CTRL_C_EVENT;
    case ControlSignal::HangUp:
        return CTRL_CLOSE_EVENT;
    case ControlSignal::Terminate:
        break;
    }
    return CTRL_SHUTDOWN_EVENT;
}

} // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add)
{
    if (add ? (installedHandler != nullptr || handler == nullptr) : handler != installedHandler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (add) {
        installedHandler = handler;
        waiter = std::make_unique<ControlSignalWaiter>(
            [handler](ControlSignal signal) { handler(ConsoleEventOf(signal)); });
    } else {
        // Joins the signal thread, so a handler must not remove itself from inside its own call.
        waiter.reset();
        installedHandler = nullptr;
    }
    return TRUE;
}
