// Opening a file to back it up, and telling a locked file from one that
// failed to open.
//
// On Windows another program's share mode or byte-range lock makes the
// open or the read fail with a sharing or lock violation, and file
// preparation then reads the file from a snapshot. Linux enforces neither
// (the file stand-in accepts sharing modes without enforcing them): a file
// counts as locked when another open file holds a write lock on any of its
// bytes, which a read there would run into on Windows. The open then fails
// with ERROR_LOCK_VIOLATION.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/files/files.h"

#include <wx/string.h>

// The file opened for reading with backup semantics, or INVALID_HANDLE_VALUE
// with the last error set.
HANDLE OpenFileForBackup(const wxString& path);

// Whether an open failed because another program holds the file.
bool IsLockedFileError(DWORD error);
