/*
 * Copies the remote names from the system's list of connections into a string array.
 */
#include "client/desktop/network_connections.h"

#include "platform/shares/network_uses.h"

DWORD ListConnectedNetworkShares(wxArrayString& shares)
{
    BYTE* buffer = nullptr;
    DWORD entries = 0;
    DWORD total = 0;
    const DWORD status = NetUseEnum(nullptr, 1, &buffer, MAX_PREFERRED_LENGTH, &entries, &total, nullptr);
    if (!buffer)
        return status;
    const auto* uses = reinterpret_cast<const USE_INFO_1*>(buffer);
    for (DWORD i = 0; i < entries; ++i)
        shares.Add(uses[i].ui1_remote ? wxString(uses[i].ui1_remote) : wxString());
    NetApiBufferFree(buffer);
    return status;
}
