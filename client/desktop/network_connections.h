// The network connections of the current user, offered by the network share
// dialog: each mounted share as "\\srv\share" (platform/shares/network_uses.h).
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <wx/arrstr.h>

// Appends each connection's share to shares; returns the status of the
// enumeration (0 on success).
DWORD ListConnectedNetworkShares(wxArrayString& shares);
