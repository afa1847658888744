// Full and long forms of Windows paths.
//
// Linux file systems keep no short (8.3) names, so a path's long form is
// the path itself once it is known to exist. Used by the volume calls and
// the volume helpers of the shared runtime.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

// The full path of a file name without touching the disk: a relative path
// is taken against the current directory (a drive-relative one "C:a"
// against that drive's root unless the current directory is on it), "/"
// becomes "\", empty, "." and ".." components are resolved (never above the
// root), and a trailing "\" stays. "\\?\" paths are given back as they are.
// Returns the length without the null; when the buffer is too small, the
// length needed with the null. filePart, when given, receives the position
// of the last component in buffer, or null when the path ends with "\".
// An empty name fails with ERROR_INVALID_NAME.
DWORD GetFullPathNameW(const wchar_t* fileName, DWORD bufferLength, wchar_t* buffer, wchar_t** filePart);

// The path as given when it exists (the errors of GetFileAttributesW
// otherwise). Returns the length without the null; when the buffer is too
// small (or none), the length needed with the null.
DWORD GetLongPathNameW(const wchar_t* shortPath, wchar_t* longPath, DWORD length);
