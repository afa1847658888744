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
// The service reads as root what any user may have put in a backed-up
// folder: only a plain file is opened, no link is followed and no open
// waits, and what was opened must be the file the path named just before
// (its volume, index and kind). Anything else (a link, a pipe, a socket, a
// device, a file swapped meanwhile) fails with ERROR_FILE_CHANGED, and
// the file counts as changed during the run.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/files/file_information.h"
#include "platform/files/files.h"

#include <wx/string.h>

// Windows' ERROR_FILE_INVALID: the file is no longer the one looked at.
constexpr DWORD ERROR_FILE_CHANGED = 1006;

// The file opened for reading with backup semantics, or INVALID_HANDLE_VALUE
// with the last error set; opened receives the open file's record.
HANDLE OpenFileForBackup(const wxString& path, BY_HANDLE_FILE_INFORMATION& opened);

// Whether an open failed because another program holds the file.
bool IsLockedFileError(DWORD error);
