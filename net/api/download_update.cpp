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
#include "platform/files/published_file.h"
#include "platform/security/trusted_file.h"
#include "platform/temp/private_folder.h"
#include "runtime/updates/downloaded_update.h"

#include <wx/mstream.h>
#include <wx/uri.h>

#include <iterator>
#include <memory>
#include <mutex>

namespace {

// Only one update download runs at a time in the process.
std::mutex updateDownloadLock;

constexpr std::size_t maxKeySize = 4 * 1024;

bool IsSha1Hex(const wxString& text)
{
    return text.size() == 40 && text.find_first_not_of(L"0123456789abcdefABCDEF") == wxString::npos;
}

const wchar_t* const downloadedFileSuffixes[] = {L"", L".manifest", L".manifest.sig"};

// Deletes every "<prefix>-update-*" but the files of the update targetName
// (targetName empty: all of them), older downloads and the temporary files
// of one cut short alike.
void DeleteOlderDownloads(const wxString& folder, const wxString& targetName)
{
    WIN32_FIND_DATAW found;
    const wxString pattern = folder + GetProductPrefixText() + L"-update-*";
    const HANDLE search = FindFirstFileW(pattern.wc_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        bool kept = false;
        for (const wchar_t* suffix : downloadedFileSuffixes)
            kept = kept || (!targetName.empty() && (targetName + suffix).CmpNoCase(found.cFileName) == 0);
        if (!kept)
            DeleteFileW((folder + found.cFileName).wc_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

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

// Fetches a file of the update into body over TLS, through a tunnel when
// FindProxy names a proxy; true once a 200 reply's body of at most maxSize
// bytes is in it.
bool FetchUpdate(const wxURI& uri, const UpdateEndpoint& endpoint, wxOutputStream& body, std::int64_t maxSize)
{
    wxString pathAndQuery = uri.GetPath().empty() ? wxString(L"/") : uri.GetPath();
    if (uri.HasQuery())
        pathAndQuery += L"?" + uri.GetQuery();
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

bool FetchToMemory(const wxString& url, const ServerConnection& server, std::int64_t maxSize, std::string& contents)
{
    const wxURI uri(url);
    UpdateEndpoint endpoint;
    if (!ChooseEndpoint(uri, server, endpoint))
        return false;
    wxMemoryOutputStream body;
    if (!FetchUpdate(uri, endpoint, body, maxSize))
        return false;
    contents.resize(body.GetLength());
    body.CopyTo(contents.data(), contents.size());
    return true;
}

// A new file at path that holds what write put there, with mode; nothing
// is left at path when any step fails.
template <typename Write>
bool WriteNewFile(const wxString& path, PublishedFileMode mode, Write write)
{
    DeleteFileW(path.wc_str());
    const HANDLE file = CreateFileW(path.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogSysError("Unable to create file for update");
        return false;
    }
    bool written = write(file);
    if (written && !SetPublishedFileMode(file, mode)) {
        LogSysError("Unable to set the mode of file %s", path);
        written = false;
    }
    CloseHandle(file);
    if (!written)
        DeleteFileW(path.wc_str());
    return written;
}

bool WriteBytes(HANDLE file, const std::string& bytes)
{
    DWORD written = 0;
    if (WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr))
        return true;
    LogSysError("Unable to write file for update");
    return false;
}

bool FetchToNewFile(const wxString& url, const wxString& path, const ServerConnection& server)
{
    const wxURI uri(url);
    UpdateEndpoint endpoint;
    return ChooseEndpoint(uri, server, endpoint) &&
           WriteNewFile(path, PublishedFileMode::Executable, [&](HANDLE file) {
               HandleOutputStream body(file);
               return FetchUpdate(uri, endpoint, body, MaxUpdateSize);
           });
}

// The manifest the publisher signed for the update at url, fetched from
// "<url>.manifest" and "<url>.manifest.sig" and checked against the
// installed key; false (logged) when it is missing, unsigned, or not for
// the file the URL names.
bool FetchManifest(const wxString& url, const ServerConnection& server, const wxString& keyPath, std::string& text,
                   std::string& signature, UpdateManifest& manifest)
{
    if (!FetchToMemory(url + L".manifest", server, MaxUpdateManifestSize, text) ||
        !FetchToMemory(url + L".manifest.sig", server, MaxUpdateSignatureSize, signature)) {
        LogError("Unable to download the manifest of update %s", url);
        return false;
    }
    std::string key;
    std::string posixKeyPath;
    std::string ignored;
    if (!ToPosixPath(keyPath.ToStdWstring(), posixKeyPath) ||
        !ReadTrustedFile(posixKeyPath, maxKeySize, key, ignored)) {
        LogSysError("Unable to read the update key %s", keyPath);
        return false;
    }
    wxString reason;
    if (!VerifyUpdateManifest(text, signature, key, manifest, reason)) {
        LogError("Refused update %s: %s", url, reason);
        return false;
    }
    if (wxURI(url).GetPath().AfterLast(L'/') != manifest.name) {
        LogError("Refused update %s: its manifest is for %s", url, manifest.name);
        return false;
    }
    return true;
}

} // namespace

wxString ServerConnection::DownloadUpdate(const wxString& updateUrl, const wxString& updateHash,
                                          const wxString& keyPath, UpdateManifest& manifest)
{
    std::lock_guard guard(updateDownloadLock);
    if (!IsSha1Hex(updateHash)) {
        LogError("Invalid update hash: %s", updateHash);
        return wxString();
    }
    const wxString folder = PrepareUpdateFolder();
    if (folder.empty())
        return wxString();
    std::string manifestText;
    std::string signature;
    UpdateManifest signedManifest;
    if (!FetchManifest(updateUrl, *this, keyPath, manifestText, signature, signedManifest)) {
        DeleteOlderDownloads(folder, wxString());
        return wxString();
    }
    const wxString targetName = DownloadedUpdateName(manifestText, signedManifest);
    if (targetName.empty()) {
        LogError("Unable to name file for update %s", updateUrl);
        return wxString();
    }
    const wxString target = folder + targetName;
    DeleteOlderDownloads(folder, targetName);

    // A name once checked is never written again: a complete download is
    // kept as it is, and one that no longer passes goes before a new one
    // takes its name.
    CheckedUpdate kept;
    wxString reason;
    if (GetFileAttributesW(target.wc_str()) != INVALID_FILE_ATTRIBUTES) {
        if (CheckDownloadedUpdate(target, keyPath, kept, reason) &&
            ComputeFileSha1Hex(target).CmpNoCase(updateHash) == 0) {
            manifest = std::move(kept.manifest);
            return target;
        }
        LogError("Deleting update %s: %s", target, reason.empty() ? wxString("not the servers' hash") : reason);
        DeleteOlderDownloads(folder, wxString());
    }

    // Each file takes its name only once checked, the update last.
    const wxString temporary = folder + GetProductPrefixText() + L"-update-download";
    const bool fetched = FetchToNewFile(updateUrl, temporary, *this);
    bool good = fetched && ComputeFileSha1Hex(temporary).CmpNoCase(updateHash) == 0;
    if (fetched && !good)
        LogError("Downloaded update does not match its hash %s", updateHash);
    if (good && ComputeFileSha256Hex(temporary) != signedManifest.sha256) {
        LogError("Downloaded update is not the one its manifest names: refused");
        good = false;
    }
    good = good &&
           WriteNewFile(temporary + L".manifest", PublishedFileMode::Readable,
                        [&](HANDLE file) { return WriteBytes(file, manifestText); }) &&
           WriteNewFile(temporary + L".manifest.sig", PublishedFileMode::Readable,
                        [&](HANDLE file) { return WriteBytes(file, signature); });
    for (size_t index = std::size(downloadedFileSuffixes); good && index-- > 0;) {
        const wchar_t* suffix = downloadedFileSuffixes[index];
        if (!MoveFileExW((temporary + suffix).wc_str(), (target + suffix).wc_str(), 0)) {
            LogSysError("Unable to name the downloaded update %s", target + suffix);
            good = false;
        }
    }
    if (!good) {
        DeleteOlderDownloads(folder, wxString());
        return wxString();
    }
    manifest = std::move(signedManifest);
    return target;
}
