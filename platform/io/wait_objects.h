// Waiting for one of several kernel objects (events, and anything else
// whose handle can be waited on), as WaitForMultipleObjects does with
// bWaitAll FALSE. While registry notifications are armed the wait also
// reads the registry's change events, so a notification's event is set
// even when no other code reads them (key_watch_queue.h).
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"
#include "platform/io/completion_port.h"      // INFINITE
#include "platform/process/session_program.h" // WAIT_OBJECT_0, WAIT_FAILED

constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// WAIT_OBJECT_0 + the index of the first signalled object, WAIT_TIMEOUT
// after milliseconds, WAIT_FAILED with the last error (waitAll TRUE,
// no or too many handles, a handle that cannot be waited on).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
