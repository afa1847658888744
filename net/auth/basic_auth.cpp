/*
 * Answers a Basic challenge with the base64 form of "name:password". The challenge is looked up to
 * make sure there is one; its text is not used.
 */
#include "net/auth/http_auth.h"

#include "net/http/http_client.h"
#include "net/reply_codes.h"
#include "runtime/text/base64.h"

std::int32_t AnswerBasicChallenge(HttpClient& client, bool proxy, const wxString& userName, const wxString& password)
{
    wxString challenge;
    if (!FindChallenge(client, proxy, L"Basic", challenge))
        return ResultCode::UnrecognizedResponse;
    client.SetHeader(AuthorizationHeaderName(proxy), L"Basic " + EncodeBase64Text(userName + L":" + password));
    return ResultCode::Ok;
}
