// Console control events of a console program: Ctrl+C, the terminal
// closing and the system shutting down, as the control signals deliver
// them (control_signals.h): SIGINT is CTRL_C_EVENT, SIGHUP
// CTRL_CLOSE_EVENT and SIGTERM CTRL_SHUTDOWN_EVENT. The handler is called
// on the signal thread, as Windows calls it on a thread of its own.
//
// One handler at a time: the system installs one, in console mode.
// Thread-safety: add and remove on one thread.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
constexpr DWORD CTRL_LOGOFF_EVENT = 5;
constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

using PHANDLER_ROUTINE = BOOL (*)(DWORD controlType);

// add TRUE installs handler and starts taking the signals; a second handler
// fails with ERROR_INVALID_PARAMETER. add FALSE removes the handler (and
// waits for a call under way); another handler fails with
// ERROR_INVALID_PARAMETER. REQUIRES: BlockControlSignals has run.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
