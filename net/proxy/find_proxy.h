// FindProxy and the lookups behind it.
#pragma once

#include <wx/string.h>

#include <cstdint>

// Proxy modes (option proxytype).
enum ProxyMode : int {
    ProxyModeNone = 0,
    ProxyModeManual = 1,
    ProxyModeDefaultSettings = 2,
    ProxyModeAutoDetect = 3,
    ProxyModeScript = 4,
};

// True when the connection to destinationHost must go through proxyHost and
// proxyPort (emptied and 0 first); false for a direct connection.
// fromCache: the answer was remembered, so a failed connection may clear
// the cache and ask again.
bool FindProxy(wxString& proxyHost, const wxString& destinationHost, bool tls, std::uint16_t& proxyPort,
               bool& fromCache);

// Logs "Clearing proxy cache" and forgets every answer.
void ClearProxyCache();

// Automatic detection, or the script at scriptAddress when it is not empty,
// for the destination key; true when the answer decided (proxyHost empty:
// direct).
bool DetectProxyWithWinHttp(const wxString& destinationKey, const wxString& scriptAddress,
                            const wxString& destinationHost, bool tls, wxString& proxyHost, std::uint16_t& proxyPort);
