/*
 * Remembers proxy answers under one lock. A caller gets a generation from UseSettings, looks its
 * key up and, on a miss, stores its own answer under that same generation.
 */
#include "net/proxy/proxy_cache.h"

#include "runtime/log/log.h"

ProxyCache& ProxyCache::Get()
{
    static ProxyCache cache;
    return cache;
}

std::uint64_t ProxyCache::UseSettings(int newMode, const wxString& newScriptAddress, const wxString& newProxyList)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // The settings are compared and replaced under one lock, so no thread sees new settings with
    // old answers.
    if (newMode != mode || newScriptAddress != scriptAddress || newProxyList != proxyList) {
        ClearLocked();
        mode = newMode;
        scriptAddress = newScriptAddress;
        proxyList = newProxyList;
    }
    return generation;
}

bool ProxyCache::Lookup(const wxString& key, wxString& answer) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = answers.find(key);
    if (found == answers.end())
        return false;
    answer = found->second;
    return true;
}

void ProxyCache::Store(std::uint64_t storeGeneration, const wxString& key, const wxString& answer)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // An answer begun in generation 3 is dropped if a clear has made it 4.
    if (storeGeneration == generation)
        answers[key] = answer;
}

void ProxyCache::Clear()
{
    const std::lock_guard<std::mutex> lock(mutex);
    ClearLocked();
}

// The caller holds the mutex, which cannot be locked twice by one thread.
void ProxyCache::ClearLocked()
{
    LogMessage("Clearing proxy cache");
    answers.clear();
    ++generation;
}
