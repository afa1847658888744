#include "net/api/api_request.h"
#include "net/protocol/server_connection.h"
#include "net/reply_codes.h"

std::int32_t ServerConnection::GetLoginHref(const wxString& userName, const ByteBuffer& password, wxString& link)
{
    ApiRequest request(*this, L"/client/get_login_href");
    request.SetCredential(userName, password);
    const std::int32_t result = request.Send();
    if (result != ResultCode::Ok)
        return result;
    const wxString body = request.BodyText();
    if (IsErrorBody(body))
        return ParseServerReply(body);
    link = body;
    return ResultCode::Ok;
}
