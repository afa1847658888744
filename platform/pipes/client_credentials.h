// Who is at the other end of a pipe, and whether that process may
// administer the machine. The pipe server reads a client's credentials from
// the socket when it connects (platform/pipes/named_pipe.h) and hands them
// with each message to its handler, which decides what the client may do.
//
// "Administrator" means uid 0, or a process whose groups, as the kernel
// reported them for the socket, include the administrators group, whose
// name the caller gives from its settings. The account database is not
// asked which groups the user belongs to: what counts is what the
// connecting process holds.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>
#include <vector>

struct PipeClientCredentials {
    DWORD processId = 0;
    DWORD userId = 0;
    DWORD groupId = 0;
    std::vector<DWORD> groups; // the supplementary groups
};

// False for a group that does not exist (unless the client is uid 0).
bool IsAdministratorClient(const PipeClientCredentials& client, const std::wstring& administratorsGroup);

// What this process presents at a pipe: its effective user and group and
// the calling thread's supplementary groups.
PipeClientCredentials GetProcessCredentials();
