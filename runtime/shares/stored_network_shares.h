// Listing and forgetting the shares whose credentials are stored.
#pragma once

#include "runtime/shares/network_share_credentials.h"
#include "runtime/shares/network_share_set.h"

#include <wx/string.h>

// Empties shares, then fills it with the share paths that have a stored user
// name. With the option "networksharesupport" off the set stays empty and
// the result is true whatever is stored; otherwise false (set empty) when
// the key of network_user cannot be opened or holds no values.
bool ListStoredNetworkShares(NetworkShareSet& shares, NetworkShareCredentials& credentials);

// Deletes the share's user name; true. The caller deletes the stored
// password itself (SetPassword with an empty text) and removes the share's
// rows from the scan cache with MakeShareContentsPattern.
bool RemoveStoredNetworkShare(const wxString& sharePath, NetworkShareCredentials& credentials);

// The GLOB pattern of every path on the share: the share path with its
// metacharacters escaped, a backslash unless it already ends with one, and
// "*". GLOB compares letter case.
wxString MakeShareContentsPattern(const wxString& sharePath);
