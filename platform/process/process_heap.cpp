/*
 * Hands out the address of one static object as the heap handle, which HeapCompact compares before
 * it trims the C library's allocator.
 */
#include "platform/process/process_heap.h"

#include "platform/base/last_error.h"

#include <malloc.h>

namespace {

class ProcessHeapHandle : public KernelObject {};

} // namespace

HANDLE GetProcessHeap()
{
    static ProcessHeapHandle heap;
    return &heap;
}

std::size_t HeapCompact(HANDLE heap, DWORD)
{
    if (heap != GetProcessHeap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return malloc_trim(0) != 0 ? 1 : 0;
}
