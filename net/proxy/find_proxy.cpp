/*
 * Decides whether a destination is reached through a proxy or directly. FindProxy hands the
 * current options to the cache, which forgets its answers if they changed, and then looks for a
 * remembered answer. On a miss the proxy mode picks the source: the manual list, the computer's
 * default settings or WinHTTP detection, and the lists from each of them go through
 * ParseProxyList. The outcome, direct connections included, is stored under the generation
 * obtained at the start.
 */
#include "net/proxy/find_proxy.h"

#include "net/http/user_agent.h"
#include "net/proxy/parse_proxy_list.h"
#include "net/proxy/proxy_cache.h"
#include "net/proxy/win_http.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"

namespace {

// The lists of a WinHTTP answer, released afterwards; true when they decided.
bool ParseProxyInfo(WINHTTP_PROXY_INFO& info, const wxString& destinationHost, bool tls, wxString& proxyHost,
                    std::uint16_t& proxyPort)
{
    bool decided = false;
    // An answer of another access type, or without a proxy list, stays undecided, which FindProxy
    // treats as a direct connection.
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy)
        decided = ParseProxyList(info.lpszProxy, info.lpszProxyBypass ? info.lpszProxyBypass : L"", destinationHost,
                                 tls, proxyHost, proxyPort);
    // WinHTTP leaves both strings to the caller to free. They are released only now because
    // ParseProxyList reads them.
    GlobalFree(info.lpszProxy);
    GlobalFree(info.lpszProxyBypass);
    return decided;
}

bool GetDefaultProxy(const wxString& key, const wxString& destinationHost, bool tls, wxString& proxyHost,
                     std::uint16_t& proxyPort)
{
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetDefaultProxyConfiguration(&info) || GetLastError() != ERROR_SUCCESS)
        return false;
    LogMessage("Retrieving proxy info for %s from default computer settings.", key);
    return ParseProxyInfo(info, destinationHost, tls, proxyHost, proxyPort);
}

} // namespace

bool DetectProxyWithWinHttp(const wxString& destinationKey, const wxString& scriptAddress,
                            const wxString& destinationHost, bool tls, wxString& proxyHost, std::uint16_t& proxyPort)
{
    const wxString agent = BuildUserAgent();
    HINTERNET session = WinHttpOpen(agent.wc_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    // A platform without WinHTTP is an expected case and ends quietly as undecided; other failures
    // are logged.
    if (!session) {
        if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
            LogError("Unable to open WinHTTP to determine proxy settings.");
        return false;
    }
    // The options below keep only a pointer into this string, so it has to live until
    // WinHttpGetProxyForUrl has returned.
    const std::wstring address = scriptAddress.ToStdWstring();
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (!scriptAddress.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = address.c_str();
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    bool decided = false;
    // Only a successful call fills info, so its strings are parsed and freed in the other branch
    // alone.
    if (!WinHttpGetProxyForUrl(session, destinationKey.wc_str(), &options, &info)) {
        LogError("Unable to detect proxy: %d", int(GetLastError()));
    } else {
        LogInfo("Proxy auto-detection succesful.");
        decided = ParseProxyInfo(info, destinationHost, tls, proxyHost, proxyPort);
    }
    WinHttpCloseHandle(session);
    return decided;
}

void ClearProxyCache()
{
    // Clearing also raises the generation, so a FindProxy call still running in another thread
    // cannot put its older answer back.
    ProxyCache::Get().Clear();
}

bool FindProxy(wxString& proxyHost, const wxString& destinationHost, bool tls, std::uint16_t& proxyPort,
               bool& fromCache)
{
    proxyHost.clear();
    proxyPort = 0;
    fromCache = false;
    const int mode = GetProxyType();
    const wxString scriptAddress = GetProxyPacUrl();
    const wxString proxyList = GetProxy();
    ProxyCache& cache = ProxyCache::Get();
    // This comes before the lookup, so that an answer found under earlier options is not returned.
    // The generation is taken before the possibly slow detection: if the cache is cleared
    // meanwhile, Store drops the outcome.
    const std::uint64_t generation = cache.UseSettings(mode, scriptAddress, proxyList);
    const wxString key = wxString::Format(L"http%s://%s/", tls ? L"s" : L"", destinationHost);

    wxString answer;
    if (cache.Lookup(key, answer)) {
        // Set for a remembered direct connection too, not only for a remembered proxy.
        fromCache = true;
        if (answer.empty())
            return false;
        // Answers that are not empty were written below as "host:port", so a colon is present:
        // "proxy:3128" splits into "proxy" and 3128.
        const int colon = answer.Find(L':', true);
        unsigned long port = 0;
        answer.Mid(size_t(colon) + 1).ToULong(&port);
        proxyHost = answer.Left(size_t(colon));
        proxyPort = std::uint16_t(port);
        return true;
    }
    if (mode == ProxyModeNone) {
        cache.Store(generation, key, wxString());
        return false;
    }

    bool decided = false;
    if (mode == ProxyModeAutoDetect || mode == ProxyModeScript) {
        if (mode == ProxyModeAutoDetect)
            LogMessage("Attempting proxy auto-detection for %s", key);
        else
            LogMessage("Using PAC script %s to find proxy for %s.", scriptAddress, key);
        // A script mode without an address is not a request to detect.
        if (mode == ProxyModeAutoDetect || !scriptAddress.empty())
            decided = DetectProxyWithWinHttp(key, mode == ProxyModeScript ? scriptAddress : wxString(),
                                             destinationHost, tls, proxyHost, proxyPort);
    } else if (mode == ProxyModeDefaultSettings) {
        decided = GetDefaultProxy(key, destinationHost, tls, proxyHost, proxyPort);
    } else if (mode == ProxyModeManual) {
        // The option holds both lists: "proxy:3128!intranet" means proxy "proxy:3128" except for
        // host "intranet". Without a "!" the whole text is the proxy list and nothing is excluded.
        decided = ParseProxyList(proxyList.BeforeFirst(L'!'), proxyList.AfterFirst(L'!'), destinationHost, tls,
                                 proxyHost, proxyPort);
    }
    // Decided with an empty host means a direct connection, as for an excluded destination; it
    // falls through to the reset below.
    if (decided && !proxyHost.empty()) {
        const wxString found = wxString::Format(L"%s:%d", proxyHost, int(proxyPort));
        cache.Store(generation, key, found);
        if (mode == ProxyModeManual)
            LogMessage("Using proxy %s for %s", found, key);
        else
            LogMessage("Found proxy %s for %s", found, key);
        return true;
    }
    if (!decided)
        LogMessage("No proxy information found, using direct connection to %s", key);
    proxyHost.clear();
    proxyPort = 0;
    // The empty answer records the direct connection, so the next call for this key skips
    // detection, even after a detection that failed.
    cache.Store(generation, key, wxString());
    return false;
}
