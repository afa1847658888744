/*
 * Fills each read with zero bytes to the full size asked.
 */
#include "runtime/streams/null_stream.h"

#include <cstring>

size_t wxNullStream::OnSysRead(void* buffer, size_t size)
{
    std::memset(buffer, 0, size);
    return size;
}
