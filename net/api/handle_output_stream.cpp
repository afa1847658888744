/*
 * Writes a buffer to the file handle in one call and counts a short write as failure.
 */
#include "net/api/handle_output_stream.h"

size_t HandleOutputStream::OnSysWrite(const void* buffer, size_t size)
{
    DWORD written = 0;
    if (!WriteFile(file, buffer, DWORD(size), &written, nullptr) || written != size) {
        m_lasterror = wxSTREAM_WRITE_ERROR;
        return 0;
    }
    return size;
}
