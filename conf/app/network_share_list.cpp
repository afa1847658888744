/*
 * Edits to the shares stay in memory until Save, which reads the stored list afresh and applies
 * the difference. LoadStored brings in paths only, without credentials. A share that is merely
 * loaded therefore keeps its stored user name and password untouched through Save.
 */
#include "conf/app/network_share_list.h"

#include "runtime/shares/share_connection.h"
#include "runtime/shares/stored_network_shares.h"

void NetworkShareList::LoadStored()
{
    NetworkShareCredentials stored;
    NetworkShareSet paths;
    ListStoredNetworkShares(paths, stored);
    shares.insert(paths.begin(), paths.end());
}

void NetworkShareList::AddShare(const wxString& path, const wxString& userName, const wxString& password)
{
    shares.insert(path);
    credentials[path] = {userName, password};
}

void NetworkShareList::RemoveShare(const wxString& path)
{
    shares.erase(path);
    // Erased along with the path, or the second loop of Save would store again a share its first
    // loop had just removed.
    credentials.erase(path);
}

void NetworkShareList::CloseOpenedConnections()
{
    for (const wxString& path : openedConnections)
        CancelNetworkShareConnection(path);
    openedConnections.clear();
}

void NetworkShareList::Save(const PipeMessageSender& sendToService)
{
    NetworkShareCredentials stored;
    NetworkShareSet storedPaths;
    ListStoredNetworkShares(storedPaths, stored);
    for (const wxString& path : storedPaths) {
        if (shares.count(path))
            continue;
        RemoveStoredNetworkShare(path, stored);
        sendToService(std::make_unique<SetNetworkSharePasswordPipeMessage>(path, wxString()));
    }
    for (const auto& [path, entered] : credentials) {
        SetRegistryString(stored.GetUserSection().GetMachineKey(), path, entered.first);
        sendToService(std::make_unique<SetNetworkSharePasswordPipeMessage>(path, entered.second));
    }
}
