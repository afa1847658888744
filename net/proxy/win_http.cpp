#include "net/proxy/win_http.h"

#include "net/http/http_client.h"
#include "net/proxy/proxy_script.h"
#include "net/reply_codes.h"
#include "platform/files/files.h"
#include "runtime/log/log.h"

#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A script larger than this is not a proxy script.
constexpr std::int64_t maxScriptSize = 1024 * 1024;
constexpr DWORD maxResolverConfigSize = 65536;
constexpr const wchar_t* resolverConfigPath = L"C:\\etc\\resolv.conf";

constexpr std::uint32_t sessionTag = 0x57485331;

struct Session {
    std::uint32_t tag = sessionTag;
    wxString agent;
};

Session* FromHandle(HINTERNET handle)
{
    auto* session = static_cast<Session*>(handle);
    return session && session->tag == sessionTag ? session : nullptr;
}

// A copy for the caller to release with GlobalFree; null for empty text.
wchar_t* GlobalText(const wxString& text)
{
    if (text.empty())
        return nullptr;
    const std::wstring wide = text.ToStdWstring();
    auto* copy = static_cast<wchar_t*>(std::malloc((wide.size() + 1) * sizeof(wchar_t)));
    if (copy)
        std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    return copy;
}

// The environment variable, lower-case name first.
wxString EnvironmentValue(const wxString& name)
{
    wxString value;
    if (wxGetEnv(name, &value) && !value.empty())
        return value;
    return wxGetEnv(name.Upper(), &value) ? value : wxString();
}

// "host:port" of a proxy variable ("http://user:secret@host:3128/"); the
// credentials of the variable are not used.
wxString ProxyAuthority(wxString value)
{
    value.Trim(true).Trim(false);
    const int schemeEnd = value.Find(L"://");
    if (schemeEnd != wxNOT_FOUND)
        value = value.Mid(size_t(schemeEnd) + 3);
    value = value.BeforeFirst(L'/');
    const int at = value.Find(L'@', true);
    return at == wxNOT_FOUND ? value : value.Mid(size_t(at) + 1);
}

// Collects the script text; the client caps it.
class ScriptOutputStream : public wxOutputStream {
public:
    explicit ScriptOutputStream(std::string& text) : text(text) {}

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        text.append(static_cast<const char*>(buffer), size);
        return size;
    }

private:
    std::string& text;
};

struct ScriptAddress {
    bool tls = false;
    wxString host;
    std::uint16_t port = 0;
    wxString path;
};

// http[s]://host[:port][/path]; no credentials, no fragment.
bool ParseScriptAddress(const wxString& url, ScriptAddress& address)
{
    const int schemeEnd = url.Find(L"://");
    const wxString scheme = schemeEnd == wxNOT_FOUND ? wxString() : url.Left(size_t(schemeEnd)).Lower();
    if (scheme != L"http" && scheme != L"https") {
        SetLastError(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
        return false;
    }
    address.tls = scheme == L"https";
    const wxString rest = url.Mid(size_t(schemeEnd) + 3).BeforeFirst(L'#');
    const size_t pathStart = rest.find_first_of(L"/?");
    const wxString authority = rest.substr(0, pathStart);
    address.path = pathStart == wxString::npos ? wxString(L"/") : rest.substr(pathStart);
    if (address.path.StartsWith(L"?"))
        address.path = L"/" + address.path;
    address.host = authority.BeforeFirst(L':');
    unsigned long port = address.tls ? 443 : 80;
    const wxString portText = authority.AfterFirst(L':');
    if (address.host.empty() || authority.Find(L'@') != wxNOT_FOUND ||
        (authority.Find(L':') != wxNOT_FOUND && (!portText.ToULong(&port) || port == 0 || port > 65535))) {
        SetLastError(ERROR_WINHTTP_INVALID_URL);
        return false;
    }
    address.port = std::uint16_t(port);
    return true;
}

bool FetchScript(const wxString& url, const wxString& agent, std::string& script)
{
    ScriptAddress address;
    if (!ParseScriptAddress(url, address))
        return false;
    script.clear();
    ScriptOutputStream output(script);
    HttpClient client(address.host, address.port, &output, address.tls);
    client.SetRequestUri(address.path);
    client.SetHeader(L"User-Agent", agent);
    client.SetMaxBodySize(maxScriptSize);
    const std::int32_t result = client.SendRequest(true);
    if (result != ResultCode::Ok || client.GetStatusCode() != 200) {
        LogInfo("Proxy script %s not fetched: %d %d", url, result, client.GetStatusCode());
        SetLastError(ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT);
        return false;
    }
    return true;
}

// The destination host of a key "http[s]://host/".
wxString HostOfUrl(const wxString& url)
{
    return url.AfterFirst(L'/').AfterFirst(L'/').BeforeFirst(L'/').BeforeFirst(L':');
}

// "PROXY a:1; PROXY b:2; DIRECT" -> "a:1;b:2"; kinds other than PROXY and
// DIRECT are passed over.
wxString ProxiesOfScriptResult(const wxString& result)
{
    wxString proxies;
    wxStringTokenizer entries(result, L";");
    while (entries.HasMoreTokens()) {
        wxString entry = entries.GetNextToken();
        entry.Trim(true).Trim(false);
        const wxString kind = entry.BeforeFirst(L' ').Upper();
        if (kind == L"DIRECT")
            break;
        if (kind != L"PROXY")
            continue;
        wxString proxy = entry.AfterFirst(L' ');
        proxy.Trim(false);
        if (!proxies.empty())
            proxies += L";";
        proxies += proxy;
    }
    return proxies;
}

// The DNS search list of the resolver configuration: the domains of its
// last "search" or "domain" line.
wxArrayString SearchDomains()
{
    wxArrayString domains;
    HANDLE file = CreateFileW(resolverConfigPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return domains;
    std::string bytes(maxResolverConfigSize, '\0');
    DWORD read = 0;
    const BOOL readOk = ReadFile(file, bytes.data(), maxResolverConfigSize, &read, nullptr);
    CloseHandle(file);
    if (!readOk)
        return domains;
    wxStringTokenizer lines(wxString::FromUTF8(bytes.data(), read), L"\n");
    while (lines.HasMoreTokens()) {
        wxStringTokenizer words(lines.GetNextToken(), L" \t\r");
        const wxString keyword = words.GetNextToken();
        if (keyword != L"search" && keyword != L"domain")
            continue;
        domains.clear();
        while (words.HasMoreTokens()) {
            wxString domain = words.GetNextToken();
            if (domain.StartsWith(L"#") || domain.StartsWith(L";"))
                break;
            if (domain.EndsWith(L"."))
                domain.RemoveLast();
            if (!domain.empty())
                domains.Add(domain);
        }
    }
    return domains;
}

} // namespace

HINTERNET WinHttpOpen(const wchar_t* agent, DWORD accessType, const wchar_t*, const wchar_t*, DWORD)
{
    if (accessType != WINHTTP_ACCESS_TYPE_NO_PROXY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* session = new (std::nothrow) Session;
    if (!session) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    session->agent = agent ? agent : L"";
    SetLastError(ERROR_SUCCESS);
    return session;
}

BOOL WinHttpCloseHandle(HINTERNET handle)
{
    Session* session = FromHandle(handle);
    if (!session) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    session->tag = 0;
    delete session;
    return TRUE;
}

BOOL WinHttpGetDefaultProxyConfiguration(WINHTTP_PROXY_INFO* proxyInfo)
{
    if (!proxyInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *proxyInfo = WINHTTP_PROXY_INFO{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
    const wxString plain = ProxyAuthority(EnvironmentValue(L"http_proxy"));
    const wxString secure = ProxyAuthority(EnvironmentValue(L"https_proxy"));
    if (!plain.empty() || !secure.empty()) {
        wxString proxies;
        if (!plain.empty())
            proxies = L"http=" + plain;
        if (!secure.empty())
            proxies += (proxies.empty() ? L"" : L";") + (L"https=" + secure);
        wxString bypass;
        wxStringTokenizer hosts(EnvironmentValue(L"no_proxy"), L", \t");
        while (hosts.HasMoreTokens()) {
            const wxString host = hosts.GetNextToken();
            if (!host.empty())
                bypass += (bypass.empty() ? L"" : L";") + host;
        }
        proxyInfo->dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
        proxyInfo->lpszProxy = GlobalText(proxies);
        proxyInfo->lpszProxyBypass = GlobalText(bypass);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WinHttpGetProxyForUrl(HINTERNET handle, const wchar_t* url, WINHTTP_AUTOPROXY_OPTIONS* options,
                           WINHTTP_PROXY_INFO* proxyInfo)
{
    Session* session = FromHandle(handle);
    if (!session) {
        SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
        return FALSE;
    }
    if (!url || !options || !proxyInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string script;
    wxString scriptUrl;
    if (options->dwFlags & WINHTTP_AUTOPROXY_CONFIG_URL) {
        scriptUrl = options->lpszAutoConfigUrl ? options->lpszAutoConfigUrl : L"";
        if (!FetchScript(scriptUrl, session->agent, script))
            return FALSE;
    } else if (options->dwFlags & WINHTTP_AUTOPROXY_AUTO_DETECT) {
        bool found = false;
        if (options->dwAutoDetectFlags & WINHTTP_AUTO_DETECT_TYPE_DNS_A) {
            for (const std::wstring& candidate : GetWpadScriptUrls()) {
                scriptUrl = candidate;
                if ((found = FetchScript(scriptUrl, session->agent, script)))
                    break;
            }
        }
        if (!found) {
            SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
            return FALSE;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    wxString result, error;
    if (!RunProxyScript(script, url, HostOfUrl(url), result, error)) {
        LogInfo("Proxy script %s failed: %s", scriptUrl, error);
        SetLastError(ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT);
        return FALSE;
    }
    const wxString proxies = ProxiesOfScriptResult(result);
    *proxyInfo = WINHTTP_PROXY_INFO{proxies.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                    GlobalText(proxies), nullptr};
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    std::free(memory);
    return nullptr;
}

std::vector<std::wstring> GetWpadScriptUrls()
{
    std::vector<std::wstring> urls;
    for (const wxString& domain : SearchDomains())
        urls.push_back((L"http://wpad." + domain + L"/wpad.dat").ToStdWstring());
    return urls;
}
