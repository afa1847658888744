// Alternate data streams of files ("C:\dir\a.txt:name"). A Linux file has a
// single data stream, so a named stream lives in the extended attribute
// "user.ads.<name>" of its file. Only what the system needs is offered:
// reading a stream through a file handle, and deleting it.
#pragma once

#include "platform/base/win_types.h"

// Opens the stream for reading. The handle reads a copy of the stream as it
// was when opened, with ReadFile, SetFilePointerEx and GetFileSizeEx.
// ERROR_FILE_NOT_FOUND when the file or the stream does not exist,
// ERROR_INVALID_NAME when the path names no stream, ERROR_NOT_SUPPORTED
// when the file system keeps no streams.
HANDLE OpenAlternateStream(const wchar_t* streamPath);

// Replaces the stream's contents (creating it). The system only reads the
// streams earlier versions left; tests make such streams with this.
BOOL WriteAlternateStream(const wchar_t* streamPath, const void* data, DWORD size);

// Deletes the stream; ERROR_FILE_NOT_FOUND when it does not exist.
BOOL DeleteAlternateStream(const wchar_t* streamPath);
