// The common frame of the HTTP API requests: an HTTP client on the client
// connection of a ServerConnection (kept open between requests), the
// "Host" and "User-Agent" headers, optionally "X-Multi-DC" and the account
// credential, and the mapping of the reply status to a result.
//
// Thread-safety: belongs to the thread that runs the request.
#pragma once

#include "net/http/http_client.h"
#include "runtime/text/byte_buffer.h"

#include <wx/mstream.h>
#include <wx/string.h>

#include <cstdint>

class ServerConnection;

class ApiRequest {
public:
    // output: where the body goes; null collects it as text (BodyText).
    ApiRequest(ServerConnection& server, const wxString& uri, wxOutputStream* output = nullptr);

    void SetMethod(HttpMethod method) { client.SetMethod(method); }
    void SendMultiDc() { client.SetHeader(L"X-Multi-DC", L"1"); }
    // A text body is capped at HttpDefaultMaxBodySize; a download into a
    // file sets its own cap.
    void SetMaxBodySize(std::int64_t bytes) { client.SetMaxBodySize(bytes); }
    // "Authorization: Basic" with the hashed user name.
    void SetCredential(const wxString& userName, const ByteBuffer& password);

    // Sends without the close flag. CancelCode::User when the calling
    // thread was asked to stop meanwhile; a failed exchange's result
    // unchanged; 503 ServiceUnavailable; any status but 200 logged and
    // UnknownServerError.
    std::int32_t Send();
    // Send for a request whose body is collected as text: on 0 the body
    // goes into text; a refusal body (its first five characters, in lower
    // case, are "error") gives its code (ParseServerReply) and leaves text
    // as it was.
    std::int32_t SendForText(wxString& text);

    // The body as UTF-8 text.
    wxString BodyText() const;
    const HttpClient& Client() const { return client; }

private:
    wxMemoryOutputStream text;
    HttpClient client;
};
