/*
 * Requests a login link with the user's credentials and hands SendForText's result straight back.
 */
#include "net/api/api_request.h"
#include "net/protocol/server_connection.h"

std::int32_t ServerConnection::GetLoginHref(const wxString& userName, const ByteBuffer& password, wxString& link)
{
    ApiRequest request(*this, L"/client/get_login_href");
    request.SetCredential(userName, password);
    return request.SendForText(link);
}
