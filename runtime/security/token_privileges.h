// Enabling and testing privileges of a token: the service's backup and
// restore privileges at start-up, the trusted-computing-base privilege
// before it starts a program in a user's session.
//
// Thread-safety: safe from any thread; see platform/security/privileges.h
// for which threads a change reaches.
#pragma once

#include "platform/security/privileges.h"

// Sets the named privilege enabled or disabled in token; true when the
// adjustment call succeeded, which it also does for a privilege the token
// does not hold (then only IsTokenPrivilegeEnabled tells).
bool EnableTokenPrivilege(bool enable, const wchar_t* privilegeName, HANDLE token);

// True when token holds the privilege enabled; false when its privilege list
// cannot be read.
bool IsTokenPrivilegeEnabled(HANDLE token, const LUID& privilege);
