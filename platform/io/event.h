// Events: kernel objects that are signalled or not, set and reset by hand.
// The pipe transport's queues keep one each, set while they hold entries,
// and the asynchronous I/O loop waits on them through its completion port
// (QueueWaitCompletion, platform/io/completion_port.h).
//
// Only unnamed manual-reset events exist: nothing in the system uses the
// other kinds. Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

// manualReset must be TRUE and name null (else ERROR_INVALID_PARAMETER);
// security is accepted and ignored. Null with the last error on failure.
HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, const wchar_t* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
