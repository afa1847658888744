// The process-wide proxy cache: the answer of FindProxy per destination key
// ("http[s]://host/"), "host:port" of the proxy or empty text for a direct
// connection, together with the proxy settings in force when it was last
// cleared.
//
// Thread-safety: every thread that opens server connections uses it; one
// lock guards the map and the settings. An answer looked up under settings
// that have changed since (a generation count tells) is not stored.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <map>
#include <mutex>

class ProxyCache {
public:
    static ProxyCache& Get();

    // Clears the map (logged) when the settings differ from the remembered
    // ones and remembers them. Returns the generation to store under.
    std::uint64_t UseSettings(int mode, const wxString& scriptAddress, const wxString& proxyList);
    bool Lookup(const wxString& key, wxString& answer) const;
    void Store(std::uint64_t generation, const wxString& key, const wxString& answer);
    // Logs "Clearing proxy cache" and empties the map.
    void Clear();

private:
    void ClearLocked();

    mutable std::mutex mutex;
    std::map<wxString, wxString> answers; // keys compare with case
    int mode = 0;
    wxString scriptAddress;
    wxString proxyList;
    std::uint64_t generation = 0;
};
