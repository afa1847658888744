// Who may make which pipe request. Starting and stopping a backup, a
// restore or the bandwidth test (codes 0, 1, 51, 52, 72, 73) and logging in
// (kind 3, which for others is only a check) are open to every local user;
// what changes the account, the machine's settings or hands out a secret
// is for administrators only: the kinds Encryption, SetProxyAuthInfo and
// SetNetworkSharePassword and the codes RequestLoginToken, SetQuibFactor,
// SetBandwidth, ExtractUserKey, VssScan, VssRestoreStart, VssRestoreStop
// and GrabIeProxySettings. Anything else is ignored by the dispatcher
// either way.
//
// Thread-safety: safe from any thread.
#pragma once

#include "runtime/pipe/pipe_messages.h"

bool IsAdministratorOnly(const PipeMessageBase& message);
