// SHFileOperationW, for the one operation the system uses: deleting folders
// with everything in them (the restore's staging folders).
//
// Only FO_DELETE is supported (ERROR_INVALID_PARAMETER otherwise), and
// nothing goes to a recycle bin. pFrom is a list of names, each ended by a
// null, the list by an empty name; the last component of a name may be a
// wildcard pattern (Windows rules, files.h), whose matches are each
// deleted. A folder is deleted with everything below it; a symbolic link
// is deleted as a link and never followed, so a deletion never leaves the
// folder it was given. The flags only silence a user interface there is
// none of.
//
// Returns 0, or the Windows error of the first entry that could not be
// deleted (every other entry is still deleted). A name that matches
// nothing is not an error.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>

constexpr unsigned FO_DELETE = 3;

constexpr WORD FOF_SILENT = 0x0004;
constexpr WORD FOF_NOCONFIRMATION = 0x0010;
constexpr WORD FOF_NOERRORUI = 0x0400;

struct SHFILEOPSTRUCTW {
    void* hwnd;
    unsigned wFunc;
    const wchar_t* pFrom;
    const wchar_t* pTo;
    WORD fFlags;
    BOOL fAnyOperationsAborted;
    void* hNameMappings;
    const wchar_t* lpszProgressTitle;
};

int SHFileOperationW(SHFILEOPSTRUCTW* operation);

// Deletes the entry at a POSIX path as SHFileOperationW deletes each match.
// For other stand-ins; false with the last error set.
bool DeleteEntryTree(const std::string& posixPath);
