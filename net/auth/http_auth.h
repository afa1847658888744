// Answers to HTTP authentication challenges: a 401 from a server or a 407
// from a proxy is read for the schemes it offers, one is chosen (SSPI,
// Negotiate before NTLM, over Digest over Basic) and the request header
// "Authorization" or "Proxy-Authorization" is set for the next send. Every
// function works on the last reply held by the client.
//
// Results: 0 the header is set; ResultCode::UnrecognizedResponse (-252) no
// challenge of the scheme; ResultCode::UnsupportedMethod (-17) the
// challenge cannot be answered; ResultCode::InvalidPassword (4) the SSPI
// package refused.
//
// Thread-safety: on the thread that owns the client.
#pragma once

#include "net/auth/http_auth_schemes.h"

#include <wx/string.h>

#include <cstdint>

class HttpClient;

// The schemes of every challenge of the reply (proxy: "Proxy-Authenticate",
// else "WWW-Authenticate"); 0 without challenges.
HttpAuthSchemes GetOfferedAuthSchemes(const HttpClient& client, bool proxy);

// True when a Negotiate or NTLM challenge of the reply carries a token, so
// that an open SSPI exchange of that side goes on.
bool HasSspiChallengeToken(const HttpClient& client, bool proxy);

// SSPI when Negotiate or NTLM is offered, else Digest, else Basic, else -17.
// Empty credentials continue an open SSPI exchange.
std::int32_t AnswerChallenge(HttpClient& client, bool proxy, HttpAuthSchemes schemes, const wxString& userName,
                             const wxString& password, const wxString& domain);

std::int32_t AnswerSspiChallenge(HttpClient& client, bool proxy, HttpAuthSchemes schemes, const wxString& userName,
                                 const wxString& password, const wxString& domain);
std::int32_t AnswerDigestChallenge(HttpClient& client, bool proxy, const wxString& userName,
                                   const wxString& password);
std::int32_t AnswerBasicChallenge(HttpClient& client, bool proxy, const wxString& userName, const wxString& password);

// The first challenge of the reply that begins with scheme (any case).
bool FindChallenge(const HttpClient& client, bool proxy, const wxString& scheme, wxString& challenge);
// The request header that carries the answer.
const wchar_t* AuthorizationHeaderName(bool proxy);
