/*
 * Implements an input stream by passing the handle and a failure text to the shared handle
 * functions. A read updates m_lasterror, while seek, tell and length only quote it in their log
 * messages and leave it unchanged.
 */
#include "runtime/streams/win32_input_stream.h"

#include "platform/files/files.h"
#include "runtime/streams/win32_handle_io.h"

wxWin32InputStream::wxWin32InputStream(HANDLE handle, bool ownsHandle) : handle(handle), ownsHandle(ownsHandle)
{
}

wxWin32InputStream::~wxWin32InputStream()
{
    if (ownsHandle)
        CloseHandle(handle);
}

size_t wxWin32InputStream::OnSysRead(void* buffer, size_t size)
{
    return ReadHandle(handle, buffer, size, m_lasterror, L"can't read from file on handle 0x%08x", true);
}

wxFileOffset wxWin32InputStream::OnSysSeek(wxFileOffset offset, wxSeekMode mode)
{
    return SeekHandle(handle, offset, mode, L"can't seek file on handle 0x%08x", &m_lasterror);
}

wxFileOffset wxWin32InputStream::OnSysTell() const
{
    // Moving by 0 from the current position returns that position without changing it.
    return SeekHandle(handle, 0, wxFromCurrent, L"can't tell file on handle 0x%08x", &m_lasterror);
}

wxFileOffset wxWin32InputStream::GetLength() const
{
    return HandleLength(handle, L"can't find length of file on handle 0x%08x", &m_lasterror);
}
