// Putting a restored file's attributes and times back.
//
// Linux keeps only part of what Windows keeps: the read-only attribute is
// the owner's write permission (set: every write permission is taken away;
// cleared: the owner's is given back); hidden follows from a name's
// leading dot and the other attributes have no place, so they are
// accepted and left. A file's creation time cannot be set and is left.
// Neither call follows a symbolic link in the last component.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>

// CreateFileW access for a handle that only sets times.
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x100;

BOOL SetFileAttributesW(const wchar_t* path, DWORD attributes);
// Null times are left as they are.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

enum FILE_INFO_BY_HANDLE_CLASS { FileBasicInfo = 0 };

// Times as FILETIME values; 0 leaves a time (or the attributes) as it is.
struct FILE_BASIC_INFO {
    std::int64_t CreationTime;
    std::int64_t LastAccessTime;
    std::int64_t LastWriteTime;
    std::int64_t ChangeTime;
    DWORD FileAttributes;
};

// FileBasicInfo only: the open file's times and attributes. Its change
// time is the inode's, which no caller can set back: what cp -p, touch -r
// and the like leave as the last-write time, it still moves.
BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, void* info, DWORD size);

// FileBasicInfo only, on the open file: its access and last-write times
// (creation and change times cannot be set and are left) and its
// attributes: the permissions they carry (FILE_ATTRIBUTE_POSIX_MODE,
// file_information.h) first, then read-only as SetFileAttributesW sets it.
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, const void* info, DWORD size);
