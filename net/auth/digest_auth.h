// The Digest answer (MD5 and MD5-sess, quality of protection "auth" or
// none), computed from the challenge's parameters. The client nonce comes
// from the cryptographic random generator; it is a parameter here so that
// the answer can be checked against published examples.
#pragma once

#include "net/http/http_client.h"

#include <wx/string.h>

#include <cstdint>

struct DigestChallenge {
    wxString realm;
    wxString qop;
    wxString nonce;
    wxString opaque;
    wxString algorithm; // empty reads as "MD5"
};

// Lower-case hex MD5 of the text's UTF-8 bytes.
wxString ComputeMd5HexOfText(const wxString& text);

// The "Authorization" value for the request, nonce count 1. -17 (logged)
// for an algorithm other than MD5 and MD5-sess, a qop list without "auth",
// a method other than GET, HEAD and CONNECT, or a value with a control
// character, which a quoted header value cannot carry.
std::int32_t BuildDigestAuthorization(const DigestChallenge& challenge, HttpMethod method, const wxString& uri,
                                      const wxString& userName, const wxString& password, const wxString& cnonce,
                                      wxString& value);
