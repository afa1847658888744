#include "net/api/file_digest.h"
#include "net/api/handle_output_stream.h"
#include "net/http/http_client.h"
#include "net/protocol/proxy_tunnel.h"
#include "net/protocol/server_connection.h"
#include "net/proxy/find_proxy.h"
#include "net/reply_codes.h"
#include "net/socket/ssl_socket_client.h"
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"
#include "runtime/folders/data_files.h"
#include "runtime/temp/temp_files.h"

#include <wx/uri.h>

#include <memory>
#include <mutex>

namespace {

// Only one update download runs at a time in the process.
std::mutex updateDownloadLock;

bool IsSha1Hex(const wxString& text)
{
    return text.size() == 40 && text.find_first_not_of(L"0123456789abcdefABCDEF") == wxString::npos;
}

// The text after the last "." of the URL's path, when it is a plain
// extension (letters and digits); false for anything that could name
// another folder.
bool TakeExtension(const wxString& path, wxString& extension)
{
    const int dot = path.Find(L'.', true);
    extension = dot == wxNOT_FOUND ? wxString() : path.Mid(size_t(dot) + 1);
    for (const wxUniChar c : extension) {
        if (!wxIsalnum(c))
            return false;
    }
    return !extension.empty();
}

// Deletes the older downloads: every "<prefix>-update-*.*" but target.
void DeleteOlderDownloads(const wxString& folder, const wxString& targetName)
{
    WIN32_FIND_DATAW found;
    const wxString pattern = folder + GetProductPrefixText() + L"-update-*.*";
    const HANDLE search = FindFirstFileW(pattern.wc_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (targetName.CmpNoCase(found.cFileName) != 0)
            DeleteFileW((folder + found.cFileName).wc_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

struct UpdateEndpoint {
    wxString host;
    int port = 0;
    bool tls = true;
};

UpdateEndpoint ChooseEndpoint(const wxURI& uri, const ServerConnection& server)
{
    UpdateEndpoint endpoint;
    endpoint.host = uri.HasServer() ? uri.GetServer() : server.GetClientHost();
    const wxString scheme = uri.GetScheme().Lower();
    long port = 0;
    const bool hasPort = uri.HasPort() && uri.GetPort().ToLong(&port);
    if (hasPort && uri.HasScheme()) {
        endpoint.port = int(port);
        endpoint.tls = scheme == L"https";
    } else if (hasPort) {
        endpoint.port = int(port);
        endpoint.tls = port != 80;
    } else if (uri.HasScheme()) {
        endpoint.tls = scheme == L"https";
        endpoint.port = scheme == L"https" ? 443 : scheme == L"http" ? 80 : server.GetClientPort();
    } else {
        endpoint.port = server.GetClientPort();
    }
    return endpoint;
}

// The TLS tunnel through the proxy, or null (logged).
std::unique_ptr<SocketClient> OpenUpdateTunnel(const wxString& proxyHost, std::uint16_t proxyPort,
                                               const UpdateEndpoint& endpoint)
{
    HttpClient proxy(proxyHost, proxyPort, nullptr, false);
    proxy.SetMethod(HttpMethodConnect);
    proxy.SetRequestUri(wxString::Format(L"%s:%d", endpoint.host, endpoint.port));
    proxy.SetHeader(L"User-Agent", BuildUserAgent());
    proxy.SetCredentialsCallback(ProxyCredentialsCallback, nullptr);
    const std::int32_t result = proxy.SendRequest(false);
    if (result != ResultCode::Ok) {
        LogError("Failed to download update file through HTTPS proxy: %d", result);
        return nullptr;
    }
    if (proxy.GetStatusCode() != 200) {
        LogError("Failed to download update file due to HTTPS proxy error: %d %s", proxy.GetStatusCode(),
                 proxy.GetReasonPhrase());
        return nullptr;
    }
    std::unique_ptr<SSLSocketClient> tunnel = SSLSocketClient::FromPlainConnection(proxy.ReleaseConnection());
    if (!tunnel || !tunnel->StartSsl(std::string(endpoint.host.utf8_str()))) {
        LogError("Failed to negotiate SSL through proxy %s to %s", proxyHost, endpoint.host);
        return nullptr;
    }
    return tunnel;
}

// Fetches the update into file; true once a 200 reply's body is in it.
bool FetchUpdate(const wxURI& uri, const UpdateEndpoint& endpoint, HANDLE file)
{
    wxString pathAndQuery = uri.GetPath().empty() ? wxString(L"/") : uri.GetPath();
    if (uri.HasQuery())
        pathAndQuery += L"?" + uri.GetQuery();
    wxString proxyHost;
    std::uint16_t proxyPort = 0;
    bool fromCache = false;
    const bool throughProxy = FindProxy(proxyHost, endpoint.host, endpoint.tls, proxyPort, fromCache);

    HandleOutputStream body(file);
    std::unique_ptr<HttpClient> client;
    if (!throughProxy) {
        client = std::make_unique<HttpClient>(endpoint.host, std::uint16_t(endpoint.port), &body, endpoint.tls);
        client->SetRequestUri(pathAndQuery);
        client->SetHeader(L"Host", endpoint.host);
    } else if (endpoint.tls) {
        std::unique_ptr<SocketClient> tunnel = OpenUpdateTunnel(proxyHost, proxyPort, endpoint);
        if (!tunnel)
            return false;
        client = std::make_unique<HttpClient>(endpoint.host, std::uint16_t(endpoint.port), &body, true);
        client->SetConnection(std::move(tunnel));
        client->SetRequestUri(pathAndQuery);
        client->SetHeader(L"Host", endpoint.host);
    } else {
        client = std::make_unique<HttpClient>(proxyHost, proxyPort, &body, false);
        wxString absolute = L"http://" + endpoint.host;
        if (uri.HasPort())
            absolute += L":" + uri.GetPort();
        client->SetRequestUri(absolute + pathAndQuery);
        client->SetHeader(L"Host", proxyHost);
    }
    client->SetHeader(L"User-Agent", BuildUserAgent());
    client->SetCredentialsCallback(ProxyCredentialsCallback, nullptr);
    const std::int32_t result = client->SendRequest(false);
    if (result != ResultCode::Ok) {
        LogError("Failed to download update file: %d", result);
        return false;
    }
    if (client->GetStatusCode() != 200) {
        LogError("Failed to download update file due to HTTP error: %d %s", client->GetStatusCode(),
                 client->GetReasonPhrase());
        return false;
    }
    return true;
}

} // namespace

wxString ServerConnection::DownloadUpdate(const wxString& updateUrl, const wxString& updateHash)
{
    std::lock_guard guard(updateDownloadLock);
    if (!IsSha1Hex(updateHash)) {
        LogError("Invalid update hash: %s", updateHash);
        return wxString();
    }
    const wxURI uri(updateUrl);
    wxString extension;
    const wxString folder = GetTempDirectory();
    if (!TakeExtension(uri.GetPath(), extension) || folder.empty()) {
        LogError("Unable to name file for update %s", updateUrl);
        return wxString();
    }
    const wxString targetName = GetProductPrefixText() + L"-update-" + updateHash + L"." + extension;
    const wxString target = folder + targetName;
    DeleteOlderDownloads(folder, targetName);

    // A file of that name is complete when its digest is the hash; it is
    // never started to find out.
    if (GetFileAttributesW(target.wc_str()) != INVALID_FILE_ATTRIBUTES) {
        if (ComputeFileSha1Hex(target).CmpNoCase(updateHash) == 0)
            return target;
        DeleteFileW(target.wc_str());
    }

    const HANDLE file = CreateFileW(target.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogSysError("Unable to create file for update");
        return wxString();
    }
    const bool fetched = FetchUpdate(uri, ChooseEndpoint(uri, *this), file);
    CloseHandle(file);
    if (!fetched) {
        DeleteFileW(target.wc_str());
        return wxString();
    }
    if (ComputeFileSha1Hex(target).CmpNoCase(updateHash) != 0) {
        LogError("Downloaded update does not match its hash %s", updateHash);
        DeleteFileW(target.wc_str());
        return wxString();
    }
    return target;
}
