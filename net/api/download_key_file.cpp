#include "net/api/download_key_file.h"

#include "net/api/handle_output_stream.h"
#include "net/http/http_client.h"
#include "net/protocol/proxy_tunnel.h"

std::int32_t DownloadKeyFile(const wxString& host, int port, const wxString& requestTarget, HANDLE file)
{
    HandleOutputStream body(file);
    HttpClient client(host, std::uint16_t(port), &body, true);
    client.SetRequestUri(requestTarget);
    client.SetHeader(L"User-Agent", BuildUserAgent());
    return client.SendRequest(true);
}
