/*
 * Lets one Windows file handle serve as both a wx output and a wx input stream. Both sides move
 * the same file pointer, so a read or seek changes where the next write lands. Writes call
 * WriteFile directly, while reading, seeking and measuring go through the shared handle helpers.
 * Each base class has its own m_lasterror, so the code names the side it sets.
 */
#include "service/streams/win32_output_stream.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/streams/win32_handle_io.h"

#include <algorithm>
#include <climits>
#include <cstdint>

wxWin32OutputStream::wxWin32OutputStream(HANDLE handle, bool ownsHandle) : handle(handle), ownsHandle(ownsHandle)
{
}

wxWin32OutputStream::~wxWin32OutputStream()
{
    if (ownsHandle)
        CloseHandle(handle);
}

size_t wxWin32OutputStream::OnSysWrite(const void* buffer, size_t size)
{
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so a larger request is cut to UINT_MAX and the returned
    // count shows how much was written.
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, UINT_MAX));
    if (WriteFile(handle, buffer, wanted, &written, nullptr)) {
        wxOutputStream::m_lasterror = wxSTREAM_NO_ERROR;
        return written;
    }
    if (::GetLastError() == ERROR_HANDLE_EOF) {
        wxOutputStream::m_lasterror = wxSTREAM_EOF;
        return 0;
    }
    // The cast shortens the handle for the log text only.
    LogSysError(L"can't write to file on handle 0x%08x",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle)));
    wxOutputStream::m_lasterror = wxSTREAM_WRITE_ERROR;
    return 0;
}

size_t wxWin32OutputStream::OnSysRead(void* buffer, size_t size)
{
    return ReadHandle(handle, buffer, size, wxInputStream::m_lasterror, L"can't read from file on handle 0x%08x",
                      false);
}

wxFileOffset wxWin32OutputStream::OnSysSeek(wxFileOffset offset, wxSeekMode mode)
{
    return SeekHandle(handle, offset, mode, L"can't seek file on handle 0x%08x", nullptr);
}

wxFileOffset wxWin32OutputStream::OnSysTell() const
{
    // A move of zero from the current position reports the file pointer without changing it.
    return SeekHandle(handle, 0, wxFromCurrent, L"can't tell file on handle 0x%08x", nullptr);
}

wxFileOffset wxWin32OutputStream::GetLength() const
{
    return HandleLength(handle, L"can't find length of file on handle 0x%08x", nullptr);
}
