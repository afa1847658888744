// Who is at the other end of a pipe, and whether that account may
// administer the machine. The pipe server reads a client's credentials when
// it connects (platform/pipes/named_pipe.h) and hands them with each message
// to its handler, which decides what the client may do.
//
// "Administrator" means root or a member (primary or supplementary) of the
// administrators group, whose name the caller gives from its settings.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>

struct PipeClientCredentials {
    DWORD processId = 0;
    DWORD userId = 0;
    DWORD groupId = 0;
};

// False for an unknown account or group.
bool IsAdministratorAccount(DWORD userId, const std::wstring& administratorsGroup);
