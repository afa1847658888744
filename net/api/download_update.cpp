#include "net/api/file_digest.h"
#include "net/api/handle_output_stream.h"
#include "net/http/http_client.h"
#include "net/http/user_agent.h"
#include "net/protocol/server_connection.h"
#include "net/proxy/find_proxy.h"
#include "net/proxy/proxy_tunnel.h"
#include "net/reply_codes.h"
#include "net/socket/socket_client.h"
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"
#include "runtime/folders/data_files.h"
#include "platform/drives/drive_map.h"
#include "platform/files/ensure_folder.h"
#include "platform/temp/private_folder.h"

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

// Deletes the older downloads: every "<prefix>-update-*.*" but target and
// its signature.
void DeleteOlderDownloads(const wxString& folder, const wxString& targetName)
{
    const wxString signatureName = targetName + L".sig";
    WIN32_FIND_DATAW found;
    const wxString pattern = folder + GetProductPrefixText() + L"-update-*.*";
    const HANDLE search = FindFirstFileW(pattern.wc_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (targetName.CmpNoCase(found.cFileName) != 0 && signatureName.CmpNoCase(found.cFileName) != 0)
            DeleteFileW((folder + found.cFileName).wc_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// An update is a program an administrator may run: it comes only over TLS.
constexpr std::int64_t maxUpdateSize = 512 * 1024 * 1024;
constexpr std::int64_t maxSignatureSize = 4 * 1024;

// The update folder, made readable by everyone (the desktop programs check
// an update there before they ask to run it) and writable by the service
// alone; empty (logged) when it cannot be had or others could change it.
wxString PrepareUpdateFolder()
{
    const wxString folder = GetUpdateFolder();
    std::string posixFolder;
    if (folder.empty() || !ToPosixPath(folder.ToStdWstring(), posixFolder) || !EnsureFolder(posixFolder, 0755) ||
        !IsProtectedFolder(folder.ToStdWstring())) {
        LogSysError("Unable to use the update folder %s", folder);
        return wxString();
    }
    return folder + L"\\";
}

struct UpdateEndpoint {
    wxString host;
    int port = 0;
};

// Where the update comes from: the URL's server, or the client server. A
// URL with a scheme takes its port from the scheme unless it names one; one
// without takes the client server's port, or the one it names. False
// (logged) for a port outside 1 to 65535, and for a URL that would be
// fetched without TLS: "http", another scheme, or port 80 without a scheme.
bool ChooseEndpoint(const wxURI& uri, const ServerConnection& server, UpdateEndpoint& endpoint)
{
    endpoint.host = uri.HasServer() ? uri.GetServer() : server.GetClientHost();
    unsigned long port = 0;
    if (uri.HasPort() && (!uri.GetPort().ToULong(&port) || port == 0 || port > 65535)) {
        LogError("Invalid port in update URL: %s", uri.GetPort());
        return false;
    }
    const bool https = uri.GetScheme().Lower() == L"https";
    bool tls = true;
    if (uri.HasScheme())
        tls = https;
    else if (uri.HasPort())
        tls = port != 80;
    if (!tls) {
        LogError("Update URL %s is not https: refused", uri.BuildURI());
        return false;
    }
    endpoint.port = uri.HasPort() ? int(port) : https ? 443 : server.GetClientPort();
    return true;
}

// Fetches the update or its signature into file over TLS, through a tunnel
// when FindProxy names a proxy; true once a 200 reply's body of at most
// maxSize bytes is in it.
bool FetchUpdate(const wxURI& uri, const UpdateEndpoint& endpoint, HANDLE file, std::int64_t maxSize)
{
    wxString pathAndQuery = uri.GetPath().empty() ? wxString(L"/") : uri.GetPath();
    if (uri.HasQuery())
        pathAndQuery += L"?" + uri.GetQuery();
    HandleOutputStream body(file);
    HttpClient client(endpoint.host, std::uint16_t(endpoint.port), &body, true);
    wxString proxyHost;
    std::uint16_t proxyPort = 0;
    bool fromCache = false;
    if (FindProxy(proxyHost, endpoint.host, true, proxyPort, fromCache)) {
        std::unique_ptr<SocketClient> tunnel;
        const std::int32_t result = OpenProxyTunnel(proxyHost, proxyPort, endpoint.host, endpoint.port, tunnel);
        if (result != ResultCode::Ok) {
            LogError("Failed to download update file through HTTPS proxy: %d", result);
            return false;
        }
        client.SetConnection(std::move(tunnel));
    }
    client.SetRequestUri(pathAndQuery);
    client.SetHeader(L"Host", endpoint.host);
    client.SetHeader(L"User-Agent", BuildUserAgent());
    client.SetMaxBodySize(maxSize);
    const std::int32_t result = client.SendRequest(false);
    if (result != ResultCode::Ok) {
        LogError("Failed to download update file: %d", result);
        return false;
    }
    if (client.GetStatusCode() != 200) {
        LogError("Failed to download update file due to HTTP error: %d %s", client.GetStatusCode(),
                 client.GetReasonPhrase());
        return false;
    }
    return true;
}

// Fetches url into path, replacing what is there; false (the file gone) on
// any failure.
bool FetchToFile(const wxString& url, const wxString& path, const ServerConnection& server, std::int64_t maxSize)
{
    const wxURI uri(url);
    UpdateEndpoint endpoint;
    if (!ChooseEndpoint(uri, server, endpoint))
        return false;
    DeleteFileW(path.wc_str());
    const HANDLE file = CreateFileW(path.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogSysError("Unable to create file for update");
        return false;
    }
    const bool fetched = FetchUpdate(uri, endpoint, file, maxSize);
    CloseHandle(file);
    if (!fetched)
        DeleteFileW(path.wc_str());
    return fetched;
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
    if (!TakeExtension(uri.GetPath(), extension)) {
        LogError("Unable to name file for update %s", updateUrl);
        return wxString();
    }
    const wxString folder = PrepareUpdateFolder();
    if (folder.empty())
        return wxString();
    const wxString targetName = GetProductPrefixText() + L"-update-" + updateHash.Lower() + L"." + extension;
    const wxString target = folder + targetName;
    const wxString signature = target + L".sig";
    DeleteOlderDownloads(folder, targetName);

    // A file of that name is complete when its digest is the hash; it is
    // never started to find out.
    const bool kept = GetFileAttributesW(target.wc_str()) != INVALID_FILE_ATTRIBUTES &&
                      ComputeFileSha1Hex(target).CmpNoCase(updateHash) == 0;
    if (!kept) {
        if (!FetchToFile(updateUrl, target, *this, maxUpdateSize))
            return wxString();
        if (ComputeFileSha1Hex(target).CmpNoCase(updateHash) != 0) {
            LogError("Downloaded update does not match its hash %s", updateHash);
            DeleteFileW(target.wc_str());
            return wxString();
        }
    }
    // Whoever runs the update checks it against this signature first.
    if ((!kept || GetFileAttributesW(signature.wc_str()) == INVALID_FILE_ATTRIBUTES) &&
        !FetchToFile(updateUrl + L".sig", signature, *this, maxSignatureSize)) {
        LogError("Unable to download the signature of update %s", updateUrl);
        DeleteFileW(target.wc_str());
        return wxString();
    }
    return target;
}
