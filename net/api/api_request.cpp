/*
 * Runs one HTTP request on a ServerConnection's client connection and reduces the stop request,
 * the exchange's result and the HTTP status to one result code. The constructor sets the target
 * and the common headers; a credential has to be added before Send. SendForText goes through Send,
 * then judges the collected body.
 */
#include "net/api/api_request.h"

#include "net/api/basic_credential.h"
#include "net/http/user_agent.h"
#include "net/protocol/server_connection.h"
#include "net/reply_codes.h"
#include "runtime/log/log.h"
#include "runtime/threads/stop_utils.h"

namespace {

// A refusal: the servers' error text instead of the body asked for.
bool IsErrorBody(const wxString& body)
{
    return body.size() >= 5 && body.Left(5).Lower() == L"error";
}

} // namespace

// text is declared before client, so it is constructed first and outlives the client that holds
// its address.
ApiRequest::ApiRequest(ServerConnection& server, const wxString& uri, wxOutputStream* output)
    : client(ClientConnectionCallback, &server, output ? output : &text)
{
    client.SetRequestUri(uri);
    client.SetHeader(L"Host", server.GetClientHost());
    client.SetHeader(L"User-Agent", BuildUserAgent());
}

void ApiRequest::SetCredential(const wxString& userName, const ByteBuffer& password)
{
    client.SetHeader(L"Authorization", L"Basic " + BuildBasicCredential(userName, password, true));
}

std::int32_t ApiRequest::Send()
{
    const std::int32_t result = client.SendRequest(false);
    // Checked before the result, so a stopped thread gets CancelCode::User even when the exchange
    // failed or succeeded.
    if (IsStopRequested())
        return CancelCode::User;
    if (result != ResultCode::Ok)
        return result;
    const std::int32_t status = client.GetStatusCode();
    if (status == 503)
        return ResultCode::ServiceUnavailable;
    if (status != 200) {
        LogError("Invalid HTTP Response Code %d for %s", status, client.GetRequestUri());
        return ResultCode::UnknownServerError;
    }
    return ResultCode::Ok;
}

std::int32_t ApiRequest::SendForText(wxString& body)
{
    const std::int32_t result = Send();
    if (result != ResultCode::Ok)
        return result;
    const wxString received = BodyText();
    // A refusal can come with status 200, which Send lets pass, so the text itself is tested
    // before the caller's body is touched.
    if (IsErrorBody(received))
        return ParseServerReply(received);
    body = received;
    return ResultCode::Ok;
}

wxString ApiRequest::BodyText() const
{
    const wxStreamBuffer& buffer = *text.GetOutputStreamBuffer();
    return wxString::FromUTF8(static_cast<const char*>(buffer.GetBufferStart()), size_t(text.GetLength()));
}
