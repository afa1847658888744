/*
 * Reads the challenges in the client's last reply and routes the answer to the scheme chosen.
 * GetOfferedAuthSchemes turns the challenges into a bit set, AnswerChallenge picks a scheme from
 * such a set, and the Basic and Digest answers look up their own challenge again with
 * FindChallenge. The proxy flag selects the header pair and must be the same throughout one
 * answer.
 */
#include "net/auth/http_auth.h"

#include "net/http/http_client.h"
#include "net/reply_codes.h"

namespace {

const wchar_t* ChallengeHeaderName(bool proxy)
{
    return proxy ? L"Proxy-Authenticate" : L"WWW-Authenticate";
}

bool BeginsWithNoCase(const wxString& text, const wxString& prefix)
{
    return text.length() >= prefix.length() && text.substr(0, prefix.length()).CmpNoCase(prefix) == 0;
}

} // namespace

HttpAuthSchemes GetOfferedAuthSchemes(const HttpClient& client, bool proxy)
{
    HttpAuthSchemes schemes = 0;
    // Bits add up over the challenges: "Negotiate" and "Basic realm=..." give 8 | 1 = 9. An
    // unknown scheme adds nothing.
    for (const wxString& challenge : client.GetResponseHeaders().GetAll(ChallengeHeaderName(proxy))) {
        if (BeginsWithNoCase(challenge, L"Basic"))
            schemes |= HttpAuthBasic;
        else if (BeginsWithNoCase(challenge, L"Digest"))
            schemes |= HttpAuthDigest;
        else if (BeginsWithNoCase(challenge, L"NTLM"))
            schemes |= HttpAuthNtlm;
        else if (BeginsWithNoCase(challenge, L"Negotiate"))
            schemes |= HttpAuthNegotiate;
    }
    return schemes;
}

bool HasSspiChallengeToken(const HttpClient& client, bool proxy)
{
    for (const wxString& challenge : client.GetResponseHeaders().GetAll(ChallengeHeaderName(proxy))) {
        // The numbers are the lengths of the scheme words, so a bare "NTLM" is a first offer and
        // anything longer carries a token.
        if ((BeginsWithNoCase(challenge, L"Negotiate") && challenge.length() > 9) ||
            (BeginsWithNoCase(challenge, L"NTLM") && challenge.length() > 4))
            return true;
    }
    return false;
}

bool FindChallenge(const HttpClient& client, bool proxy, const wxString& scheme, wxString& challenge)
{
    for (const wxString& candidate : client.GetResponseHeaders().GetAll(ChallengeHeaderName(proxy))) {
        if (BeginsWithNoCase(candidate, scheme)) {
            challenge = candidate;
            return true;
        }
    }
    return false;
}

const wchar_t* AuthorizationHeaderName(bool proxy)
{
    return proxy ? L"Proxy-Authorization" : L"Authorization";
}

std::int32_t AnswerChallenge(HttpClient& client, bool proxy, HttpAuthSchemes schemes, const wxString& userName,
                             const wxString& password, const wxString& domain)
{
    // One scheme is tried and its result is final: 9 goes to SSPI, 3 to Digest, and a failure
    // there does not fall back to Basic.
    if (schemes & HttpAuthSspi)
        return AnswerSspiChallenge(client, proxy, schemes, userName, password, domain);
    if (schemes & HttpAuthDigest)
        return AnswerDigestChallenge(client, proxy, userName, password);
    if (schemes & HttpAuthBasic)
        return AnswerBasicChallenge(client, proxy, userName, password);
    return ResultCode::UnsupportedMethod;
}
