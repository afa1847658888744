/*
 * Opens and closes Windows connections to network shares. ConnectNetworkShare looks up the user
 * name and then the password under the share path and hands both to AddNetworkShareConnection,
 * whose Windows result it reduces to true or false.
 */
#include "runtime/shares/share_connection.h"

#include "platform/shares/network_connections.h"
#include "runtime/log/log.h"

#include <string>

bool ConnectNetworkShare(const wxString& sharePath, NetworkShareCredentials& credentials)
{
    const wxString userName = credentials.GetUserSection().GetString(sharePath, wxString());
    // A missing user name ends the attempt before the password is read; a missing password does
    // not, and goes on as empty text.
    if (userName.empty()) {
        LogError("Missing authentication info for share %s", sharePath);
        return false;
    }
    const wxString password = credentials.GetPasswordSection().GetProtectedString(sharePath, wxString());
    return AddNetworkShareConnection(userName, password, sharePath) == 0;
}

int AddNetworkShareConnection(const wxString& userName, const wxString& password, const wxString& sharePath)
{
    // The interface takes writable texts; these copies are ours to give.
    std::wstring remoteName = sharePath.ToStdWstring();
    const std::wstring user = userName.ToStdWstring();
    // Never a null password: null would ask for the logged-on user's own.
    const std::wstring secret = password.ToStdWstring();
    // Zeroing the record leaves lpLocalName null, so no drive letter is taken.
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpRemoteName = remoteName.data();
    const DWORD result = WNetAddConnection2W(&resource, secret.c_str(), user.c_str(), 0);
    if (result != 0)
        LogError("Failed to connect to network share %s: %08x", sharePath, static_cast<unsigned>(result));
    return static_cast<int>(result);
}

int CancelNetworkShareConnection(const wxString& sharePath)
{
    // TRUE closes the connection even while files on it are open; the 0 leaves any remembered
    // connection in the user's profile alone.
    const DWORD result = WNetCancelConnection2W(sharePath.wc_str(), 0, TRUE);
    if (result != 0)
        LogError("Failed to disconnect from network share %s: %08x", sharePath, static_cast<unsigned>(result));
    return static_cast<int>(result);
}
