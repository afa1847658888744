// Other processes as kernel objects: opening one by its id, terminating it
// and waiting for its end (OpenProcess, TerminateProcess,
// WaitForSingleObject on Windows).
//
// A handle holds a process descriptor (pidfd): it names the process that
// had the id when it was opened, so a process that ends and whose id is
// given to another is never signalled in its place. Terminating is
// SIGKILL; the exit code asked for cannot be given on Linux.
//
// Nothing here links the GUI library: the installer helper uses it.
// Thread-safety: every call is safe from any thread; a handle is used by
// one thread at a time.
#pragma once

#include "platform/base/win_types.h"
#include "platform/process/session_program.h" // WAIT_OBJECT_0, WAIT_FAILED

constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD SYNCHRONIZE = 0x00100000;

// Null with ERROR_INVALID_PARAMETER for a process that does not exist, or
// the error of the descriptor. inheritHandle must be FALSE.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);

// Needs PROCESS_TERMINATE access; ERROR_ACCESS_DENIED for a process the
// caller may not signal, ERROR_INVALID_PARAMETER for one that has ended.
BOOL TerminateProcess(HANDLE process, unsigned int exitCode);

// Needs SYNCHRONIZE access: WAIT_OBJECT_0 once the process has ended,
// WAIT_TIMEOUT after milliseconds, WAIT_FAILED with the last error.
DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds);
