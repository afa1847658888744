/*
 * Opens the two credential sections together, then stores a share's password protected or, when it
 * is empty, deletes the value of that name.
 */
#include "runtime/shares/network_share_credentials.h"

NetworkShareCredentials::NetworkShareCredentials()
    : userSection(L"network_user", true),
      passwordSection(L"network_auth", false)
{
}

bool NetworkShareCredentials::SetPassword(const wxString& password, const wxString& sharePath)
{
    if (password.empty())
        return DeleteRegistryValue(passwordSection.GetMachineKey(), sharePath);
    return passwordSection.SetProtectedString(sharePath, password);
}
