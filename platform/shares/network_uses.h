// The network connections of the user (NetUseEnum): the CIFS and SMB mounts
// of the mount table, each as its share "\\srv\share" (the mount's source
// "//srv/share" with backslashes), in mount-table order. A mount of a
// folder below a share names that folder ("\\srv\share\sub").
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD MAX_PREFERRED_LENGTH = 0xFFFFFFFF;
constexpr DWORD USE_OK = 0;
constexpr DWORD USE_DISKDEV = 0;

struct USE_INFO_1 {
    wchar_t* ui1_local;
    wchar_t* ui1_remote;
    wchar_t* ui1_password;
    DWORD ui1_status;
    DWORD ui1_asg_type;
    DWORD ui1_refcount;
    DWORD ui1_usecount;
};

// Level 1 only (else ERROR_INVALID_LEVEL). *buffer receives one block of
// *entriesRead USE_INFO_1 entries, null when there are none; free it with
// NetApiBufferFree. Every entry is returned at once (preferredLength and
// resumeHandle are accepted); the local name and the password are empty.
DWORD NetUseEnum(const wchar_t* serverName, DWORD level, BYTE** buffer, DWORD preferredLength, DWORD* entriesRead,
                 DWORD* totalEntries, DWORD* resumeHandle);
DWORD NetApiBufferFree(void* buffer);

constexpr DWORD ERROR_INVALID_LEVEL = 124;
