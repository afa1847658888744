// What a file is, by handle or by name: the record Windows gives for an
// open file (GetFileInformationByHandle), with the file's identity (the
// volume's serial number and the file's index: here its device and inode),
// so that a caller can tell that what it opened is what it looked at.
//
// Linux files the Windows attributes cannot tell apart get their own marks:
// a pipe, socket or device node is FILE_ATTRIBUTE_DEVICE (in every
// attribute record). The record by handle or by name also carries, where
// Windows keeps no attribute, the file's POSIX permissions
// (FILE_ATTRIBUTE_POSIX_MODE with the nine permission bits above it) and
// whether its owner and its group are other than its folder's. A version's
// attributes carry them from its backup to its restore; the versions of
// older backups carry none, and older clients mask them away.
//
#pragma once

#include "platform/base/win_types.h"

#include <string>

constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
constexpr DWORD FILE_ATTRIBUTE_POSIX_MODE = 0x10000000;
constexpr int kPosixPermissionsShift = 16;
constexpr DWORD FILE_ATTRIBUTE_POSIX_PERMISSIONS = 0777u << kPosixPermissionsShift;
constexpr DWORD FILE_ATTRIBUTE_POSIX_OTHER_OWNER = 0x02000000;
constexpr DWORD FILE_ATTRIBUTE_POSIX_OTHER_GROUP = 0x04000000;
// Every bit of the POSIX marks.
constexpr DWORD FILE_ATTRIBUTE_POSIX_BITS = FILE_ATTRIBUTE_POSIX_MODE | FILE_ATTRIBUTE_POSIX_PERMISSIONS |
                                            FILE_ATTRIBUTE_POSIX_OTHER_OWNER | FILE_ATTRIBUTE_POSIX_OTHER_GROUP;

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};

// The open file's record.
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
// The record of what path names, no link followed in its last component.
BOOL GetFileInformationByName(const wchar_t* path, BY_HANDLE_FILE_INFORMATION* information);

// The POSIX path a disk file's handle was opened by ("" for none), for the
// stand-ins.
std::string GetHandlePosixPath(HANDLE file);

// The permissions an attribute record carries; false when it carries none.
bool PosixPermissionsOf(DWORD attributes, DWORD& permissions);
