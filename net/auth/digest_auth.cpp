/*
 * Answers a Digest challenge in the client's last reply. AnswerDigestChallenge finds the
 * challenge, splits it into parameters and draws a client nonce; BuildDigestAuthorization then
 * hashes the credentials, nonces, method and URI and writes the header value. The header is set on
 * the client after a successful build, so a failure leaves the request headers as they were.
 */
#include "net/auth/digest_auth.h"

#include "net/auth/auth_param_parser.h"
#include "net/auth/http_auth.h"
#include "net/reply_codes.h"
#include "runtime/log/log.h"
#include "runtime/text/hex.h"
#include "runtime/text/split_string.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// The nonce count: every nonce is used once.
constexpr const wchar_t* nonceCount = L"00000001";

// name="value", with backslashes before quotes and backslashes; false for
// a control character.
bool AppendQuoted(wxString& header, const wchar_t* name, const wxString& value)
{
    wxString quoted;
    for (const wxUniChar c : value) {
        if (c < 32 || c == 127)
            return false;
        if (c == '"' || c == '\\')
            quoted += L'\\';
        quoted += c;
    }
    header += wxString(name) + L"=\"" + quoted + L"\"";
    return true;
}

// Eight lower-case hex digits of random bits.
bool MakeClientNonce(wxString& cnonce)
{
    unsigned char bytes[4];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    cnonce = EncodeHex(sizeof bytes, bytes);
    return true;
}

} // namespace

wxString ComputeMd5HexOfText(const wxString& text)
{
    // The hash runs over bytes, not characters: a letter such as "é" counts as two. The named
    // buffer keeps those bytes alive during the digest.
    const wxScopedCharBuffer utf8 = text.ToUTF8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(utf8.data(), utf8.length(), digest, &length, EVP_md5(), nullptr) != 1)
        return wxString();
    return EncodeHex(length, digest);
}

std::int32_t BuildDigestAuthorization(const DigestChallenge& challenge, HttpMethod method, const wxString& uri,
                                      const wxString& userName, const wxString& password, const wxString& cnonce,
                                      wxString& value)
{
    // The default also goes into the header, so a challenge without an algorithm is answered with
    // algorithm="MD5".
    const wxString algorithm = challenge.algorithm.empty() ? wxString(L"MD5") : challenge.algorithm;
    // Stays false when the challenge has no qop, which selects the shorter response formula and
    // leaves qop, nc and cnonce out of the header.
    bool auth = false;
    if (!challenge.qop.empty()) {
        // Pieces compare as they stand: "auth-int, auth" holds " auth" only.
        for (const wxString& piece : SplitString(challenge.qop, L',', 0))
            auth = auth || piece == L"auth";
        if (!auth) {
            LogError("Server does not allow auth qop; supported types: %s", challenge.qop);
            return ResultCode::UnsupportedMethod;
        }
    }
    wxString a1 = userName + L":" + challenge.realm + L":" + password;
    // For the session form, A1 becomes the hex MD5 of "user:realm:password", then ":nonce:cnonce".
    // Names compare with case, so "md5" is refused below.
    if (algorithm == L"MD5-sess") {
        a1 = ComputeMd5HexOfText(a1) + L":" + challenge.nonce + L":" + cnonce;
    } else if (algorithm != L"MD5") {
        LogError("Server uses unrecognized algorithm %s", algorithm);
        return ResultCode::UnsupportedMethod;
    }
    const wchar_t* methodWord = HttpMethodName(method);
    if (!methodWord)
        return ResultCode::UnsupportedMethod;
    const wxString ha1 = ComputeMd5HexOfText(a1);
    const wxString ha2 = ComputeMd5HexOfText(wxString(methodWord) + L":" + uri);
    // The server repeats this computation from the header fields, so the hashed values must be the
    // ones written below. With qop it is the MD5 of "ha1:nonce:00000001:cnonce:auth:ha2", without
    // it the MD5 of "ha1:nonce:ha2".
    const wxString response =
        auth ? ComputeMd5HexOfText(ha1 + L":" + challenge.nonce + L":" + nonceCount + L":" + cnonce + L":auth:" + ha2)
             : ComputeMd5HexOfText(ha1 + L":" + challenge.nonce + L":" + ha2);

    wxString header = L"Digest ";
    // Escaping touches the header text alone: a name a"b is hashed as it stands and written as
    // a\"b. Once an append fails, sound stays false and the later appends are skipped; the
    // incomplete header is dropped at the end.
    bool sound = AppendQuoted(header, L"username", userName);
    header += L", ";
    sound = sound && AppendQuoted(header, L"realm", challenge.realm);
    header += L", ";
    sound = sound && AppendQuoted(header, L"nonce", challenge.nonce);
    header += L", ";
    sound = sound && AppendQuoted(header, L"uri", uri);
    header += L", ";
    sound = sound && AppendQuoted(header, L"algorithm", algorithm);
    header += L", ";
    if (auth) {
        // The count must equal the one hashed into the response, hence the shared constant.
        header += wxString(L"qop=\"auth\", nc=") + nonceCount + L", ";
        sound = sound && AppendQuoted(header, L"cnonce", cnonce);
        header += L", ";
    }
    sound = sound && AppendQuoted(header, L"response", response);
    if (!challenge.opaque.empty()) {
        header += L", ";
        sound = sound && AppendQuoted(header, L"opaque", challenge.opaque);
    }
    if (!sound) {
        LogError("Digest credentials or challenge hold a control character");
        return ResultCode::UnsupportedMethod;
    }
    // Assigned after the last check, so the caller's value is unchanged on failure.
    value = header;
    return ResultCode::Ok;
}

std::int32_t AnswerDigestChallenge(HttpClient& client, bool proxy, const wxString& userName,
                                   const wxString& password)
{
    wxString text;
    if (!FindChallenge(client, proxy, L"Digest", text))
        return ResultCode::UnrecognizedResponse;
    // The parameters follow "Digest" and one blank.
    const AuthParamParser parameters(text.Mid(7));
    // A missing parameter arrives as empty text: an empty qop, opaque or algorithm has a meaning
    // of its own, while an empty realm or nonce is hashed and sent as empty.
    const DigestChallenge challenge{parameters.Get(L"realm"), parameters.Get(L"qop"), parameters.Get(L"nonce"),
                                    parameters.Get(L"opaque"), parameters.Get(L"algorithm")};
    wxString cnonce;
    if (!MakeClientNonce(cnonce)) {
        LogError("No random data for the Digest client nonce");
        return ResultCode::UnsupportedMethod;
    }
    wxString value;
    // Method and URI come from the client and enter the hash, so they must still be those of the
    // request when it is sent again.
    const std::int32_t result =
        BuildDigestAuthorization(challenge, client.GetMethod(), client.GetRequestUri(), userName, password, cnonce, value);
    if (result == ResultCode::Ok)
        client.SetHeader(AuthorizationHeaderName(proxy), value);
    return result;
}
