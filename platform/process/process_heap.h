// The process heap, for the one call the service makes on it: giving the
// free memory of the heap back to the system after a stage that built
// large lists and dropped them, so that the stages after it do not run
// beside that memory. Linux: the C library's allocator, whose arenas (one
// per thread that allocates) keep what is freed in their middle until
// trimmed.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>

HANDLE GetProcessHeap();

// heap: GetProcessHeap() only (else 0 with ERROR_INVALID_HANDLE); flags
// are ignored. Nonzero when free memory went back to the system, else 0
// with ERROR_SUCCESS. (Windows answers with the largest free block; no
// caller reads more than whether it is 0.)
std::size_t HeapCompact(HANDLE heap, DWORD flags);
