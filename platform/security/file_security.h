// Setting a file's access list (SetNamedSecurityInfoW), for the one use the
// system has: handing a restored file the permissions of its folder, which
// on Windows is an empty access list that is not protected from
// inheritance.
//
// Linux has no inheritance: the file gets its folder's owner and group and
// the mode a new entry of its kind gets (0666 for a file, 0777 for a
// folder, less the process's umask). Both are applied on a descriptor of
// the file, never by path: the path is walked folder by folder without
// following a symbolic link that root does not own, the file is opened
// without following one, and a file with other hard links is refused
// (ERROR_ACCESS_DENIED), so that whoever may change the folder cannot
// point the change at another file.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
};

constexpr DWORD ACL_REVISION = 2;

enum SE_OBJECT_TYPE { SE_FILE_OBJECT = 1 };

constexpr DWORD DACL_SECURITY_INFORMATION = 0x00000004;
constexpr DWORD UNPROTECTED_DACL_SECURITY_INFORMATION = 0x20000000;

// An access list of length bytes (at least sizeof(ACL)) with no entries.
BOOL InitializeAcl(ACL* acl, DWORD length, DWORD revision);

// Only a file object, DACL_SECURITY_INFORMATION with
// UNPROTECTED_DACL_SECURITY_INFORMATION and an empty access list, with no
// owner, group or audit list, are supported (else ERROR_NOT_SUPPORTED).
// Returns the Windows error code.
DWORD SetNamedSecurityInfoW(const wchar_t* objectName, SE_OBJECT_TYPE objectType, DWORD securityInfo, void* owner,
                            void* group, ACL* dacl, ACL* sacl);
