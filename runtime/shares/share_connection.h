// Connecting a stored share with its stored credentials before a backup
// reads from it. Connections belong to the service's logon and are never
// removed here.
#pragma once

#include "runtime/shares/network_share_credentials.h"

#include <wx/string.h>

// Connects sharePath with its stored user name and password (an empty
// password when none is stored). False, after a logged error, when no user
// name is stored ("Missing authentication info for share %s") or the
// connection fails; the caller goes on without the share.
bool ConnectNetworkShare(const wxString& sharePath, NetworkShareCredentials& credentials);

// Connects sharePath as a disk resource without a local name; the Windows
// result, 0 for success. A failure is logged as
// "Failed to connect to network share %s: %08x". The password is never logged.
int AddNetworkShareConnection(const wxString& userName, const wxString& password, const wxString& sharePath);
// Closes a connection AddNetworkShareConnection opened; the Windows result.
// A failure is logged as "Failed to disconnect from network share %s: %08x".
int CancelNetworkShareConnection(const wxString& sharePath);
