// Thread-local slots (TlsAlloc and its kin) and thread ids.
//
// A slot is a pthread key. When a thread that holds a value in a slot
// ends, the slot's thread-end routine runs on it with the value still in
// the slot (what DLL_THREAD_DETACH is to a module that owns slots); a value
// it leaves there is dropped afterwards. Free a module's slots before the
// module goes away: no routine runs for a freed slot.
//
// Thread-safety: every call is safe from any thread; a value belongs to its
// thread.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;

// TLS_OUT_OF_INDEXES when no slot is left.
DWORD TlsAlloc();
BOOL TlsFree(DWORD slot);
// Null for no value (the last error then ERROR_SUCCESS) or a bad slot.
void* TlsGetValue(DWORD slot);
BOOL TlsSetValue(DWORD slot, void* value);

// The routine that runs on an ending thread for each slot of this copy of
// the platform holding a value there; null for none.
void SetThreadEndRoutine(void (*routine)());

// The kernel's id of the calling thread.
DWORD GetCurrentThreadId();
