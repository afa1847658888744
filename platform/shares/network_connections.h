// Connections to network shares (WNetAddConnection2W).
//
// The service connects every share that a backup set names before it reads
// from it. Here a share is a folder that the drive map names with a share
// root ("\\srv\share /mnt/share" in C:\etc\drivemap, see
// platform/drives/drive_map.h): connecting checks that the share is known,
// that its folder is there and that the calling process may read it, and
// answers with the codes Windows gives when a server, a share or the right to
// use it is missing. Nothing is mounted and no helper program runs, so a
// password never leaves the process (no command line, no file).
//
// The stand-in cannot check credentials against a remote server: any user
// name and password are accepted for a mapped share, and ERROR_LOGON_FAILURE
// never comes back. A connection leaves no state behind; the share stays
// reachable through the drive map whether or not it was connected.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD RESOURCETYPE_DISK = 0x1;

struct NETRESOURCEW {
    DWORD dwScope;
    DWORD dwType;
    DWORD dwDisplayType;
    DWORD dwUsage;
    wchar_t* lpLocalName;
    wchar_t* lpRemoteName;
    wchar_t* lpComment;
    wchar_t* lpProvider;
};

// Connects netResource->lpRemoteName ("\\server\share", optionally followed
// by a folder below the share) and returns the result, ERROR_SUCCESS (0) on
// success:
//     ERROR_INVALID_PARAMETER  no resource, no remote name, or a type other
//                              than RESOURCETYPE_DISK
//     ERROR_NOT_SUPPORTED      a local name (a drive letter) was given
//     ERROR_BAD_NET_NAME       the name is no share path, or the server is
//                              known but has no share of that name
//     ERROR_BAD_NETPATH        no share of that server is known, or the
//                              share's folder is missing (not mounted)
//     ERROR_ACCESS_DENIED      the calling process may not list the folder
// password and userName may be null; flags are ignored.
DWORD WNetAddConnection2W(const NETRESOURCEW* netResource, const wchar_t* password, const wchar_t* userName,
                          DWORD flags);
// Closes a connection that WNetAddConnection2W opened: ERROR_SUCCESS for a
// share the drive map names (the stand-in keeps no connection to close),
// ERROR_NOT_CONNECTED for any other name. flags and force are ignored.
DWORD WNetCancelConnection2W(const wchar_t* name, DWORD flags, BOOL force);
