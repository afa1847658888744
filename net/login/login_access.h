// Who may log the machine in to an account or fetch its web login link:
// these requests change the account settings of the whole machine (or hand
// out a link that opens the account), so only an administrator's pipe
// client may make them.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/pipes/client_credentials.h"

#include <cstdint>

// The result of a refused request: E_ACCESSDENIED, a code no server reply
// produces.
constexpr std::int32_t LoginAccessDenied = std::int32_t(0x80070005u);

// True for an administrator (root or a member of the administrators group
// of the options).
bool MayManageAccount(const PipeClientCredentials& client);
