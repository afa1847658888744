/*
 * Lists the shares by reading the value names of the user-name section, deletes such a value, and
 * builds the pattern that matches a share's contents.
 */
#include "runtime/shares/stored_network_shares.h"

#include "platform/registry/reg_key.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"
#include "runtime/text/escape_glob_pattern.h"

bool ListStoredNetworkShares(NetworkShareSet& shares, NetworkShareCredentials& credentials)
{
    shares.clear();
    if (!GetNetworkShareSupport())
        return true;
    // A key object of our own: the section's key may be in use by its reads.
    ScopedLogSuppression quiet;
    wxRegKey key(credentials.GetUserSection().GetMachineKey().GetName());
    wxString name;
    long index = 0;
    // The value names are themselves the share paths, so no value data is read.
    for (bool more = key.GetFirstValue(name, index); more; more = key.GetNextValue(name, index))
        shares.insert(name);
    return !shares.empty();
}

bool RemoveStoredNetworkShare(const wxString& sharePath, NetworkShareCredentials& credentials)
{
    return DeleteRegistryValue(credentials.GetUserSection().GetMachineKey(), sharePath);
}

wxString MakeShareContentsPattern(const wxString& sharePath)
{
    // Escaping comes first so that the final "*" stays a wildcard. The backslash before it keeps
    // "\\srv\data" from matching "\\srv\data2\x".
    wxString pattern = EscapeGlobPattern(sharePath);
    if (!pattern.EndsWith(L"\\"))
        pattern += L'\\';
    return pattern + L'*';
}
