// The handle operations that the Win32 file streams share. Each logs a
// failure as a system error with the caller's text, which holds one
// "0x%08x" for the handle; when loggedState is given, ": %d" with that
// stream state follows.
#pragma once

#include "platform/base/win_types.h"

#include <wx/stream.h>
#include <wx/string.h>

// ReadFile into state: the count read (0 at the end of the file) with no
// error; on failure 0 with end of stream (ERROR_HANDLE_EOF) or, logged,
// read error.
size_t ReadHandle(HANDLE handle, void* buffer, size_t size, wxStreamError& state, const wxString& failText,
                  bool logState);
// SetFilePointerEx, GetFileSizeEx: the position or length, -1 on failure.
wxFileOffset SeekHandle(HANDLE handle, wxFileOffset offset, wxSeekMode mode, const wxString& failText,
                        const wxStreamError* loggedState);
wxFileOffset HandleLength(HANDLE handle, const wxString& failText, const wxStreamError* loggedState);
