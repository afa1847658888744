/*
 * Wraps the Win32 read, seek and length calls for streams, turning their results into wxWidgets
 * states and offsets. A failure goes through LogHandleFailure and then becomes a read error or
 * wxInvalidOffset.
 */
#include "runtime/streams/win32_handle_io.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

void LogHandleFailure(const wxString& failText, HANDLE handle, const wxStreamError* loggedState)
{
    // Handles are 32-bit values on the system's platform; the log shows them so.
    const unsigned value = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle));
    // The text must hold a second placeholder when a state is passed, so ": %d" is appended only
    // then.
    if (loggedState)
        LogSysError(failText + L": %d", value, static_cast<int>(*loggedState));
    else
        LogSysError(failText, value);
}

} // namespace

size_t ReadHandle(HANDLE handle, void* buffer, size_t size, wxStreamError& state, const wxString& failText,
                  bool logState)
{
    DWORD read = 0;
    // ReadFile takes a 32-bit count, so a larger request is clipped to UINT_MAX and returns short;
    // the caller must go by the returned count.
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, UINT_MAX));
    if (ReadFile(handle, buffer, wanted, &read, nullptr)) {
        // A read at the end of a file succeeds with a count of 0, so the state stays free of error
        // there.
        state = wxSTREAM_NO_ERROR;
        return read;
    }
    if (GetLastError() == ERROR_HANDLE_EOF) {
        state = wxSTREAM_EOF;
        return 0;
    }
    // Logged before state is overwritten, so the message shows the state from before this read.
    LogHandleFailure(failText, handle, logState ? &state : nullptr);
    state = wxSTREAM_READ_ERROR;
    return 0;
}

wxFileOffset SeekHandle(HANDLE handle, wxFileOffset offset, wxSeekMode mode, const wxString& failText,
                        const wxStreamError* loggedState)
{
    const DWORD method = mode == wxFromStart ? FILE_BEGIN : mode == wxFromCurrent ? FILE_CURRENT : FILE_END;
    std::int64_t position = 0;
    if (!SetFilePointerEx(handle, offset, &position, method)) {
        LogHandleFailure(failText, handle, loggedState);
        return wxInvalidOffset;
    }
    return position;
}

wxFileOffset HandleLength(HANDLE handle, const wxString& failText, const wxStreamError* loggedState)
{
    std::int64_t size = 0;
    if (!GetFileSizeEx(handle, &size)) {
        LogHandleFailure(failText, handle, loggedState);
        return wxInvalidOffset;
    }
    return size;
}
