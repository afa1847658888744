#include "net/api/download_key_file.h"

#include "net/api/handle_output_stream.h"
#include "net/http/http_client.h"
#include "net/http/user_agent.h"
#include "net/reply_codes.h"
#include "runtime/log/log.h"

namespace {

// The merge reads 1024 bytes of a key file; anything much larger is not one.
constexpr std::int64_t maxKeyFileSize = 65536;

} // namespace

std::int32_t DownloadKeyFile(const wxString& host, int port, const wxString& requestTarget, HANDLE file)
{
    HandleOutputStream body(file);
    HttpClient client(host, std::uint16_t(port), &body, true);
    client.SetRequestUri(requestTarget);
    client.SetHeader(L"User-Agent", BuildUserAgent());
    client.SetMaxBodySize(maxKeyFileSize);
    const std::int32_t result = client.SendRequest(true);
    if (result != ResultCode::Ok)
        return result;
    // The body of a redirect or an error page is no key.
    if (client.GetStatusCode() != 200) {
        LogError("Invalid HTTP Response Code %d for %s", client.GetStatusCode(), requestTarget);
        return ResultCode::UnknownServerError;
    }
    return ResultCode::Ok;
}
