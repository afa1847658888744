/*
 * Answers one NTLM or Negotiate challenge of a server or proxy by setting the matching
 * authorization header on the client. The logon takes two rounds, and the handles that join them
 * live in the client, separately for the server and the proxy side. A challenge without a token
 * starts a new logon with fresh credentials; one with a token continues the logon already begun.
 * Failed SSPI calls discard that side's state and are reported as an invalid password.
 */
#include "net/auth/http_auth.h"

#include "net/auth/sspi.h"
#include "net/http/http_client.h"
#include "net/reply_codes.h"
#include "runtime/text/base64.h"

#include <string>

namespace {

constexpr DWORD outputTokenSize = 5120;

} // namespace

std::int32_t AnswerSspiChallenge(HttpClient& client, bool proxy, HttpAuthSchemes schemes, const wxString& userName,
                                 const wxString& password, const wxString& domain)
{
    // Negotiate wins when the server offers both schemes.
    const wxString package = (schemes & HttpAuthNegotiate) ? L"Negotiate" : L"NTLM";
    wxString challenge;
    if (!FindChallenge(client, proxy, package, challenge))
        return ResultCode::UnrecognizedResponse;
    // A token follows the package name and one blank.
    const size_t tokenStart = package.length() + 1;
    // For NTLM tokenStart is 5: "NTLM" and "NTLM " hold no token and begin a logon, while "NTLM
    // TlRM" is longer and carries one from offset 5.
    const bool hasInput = challenge.length() > tokenStart;
    ByteBuffer inputToken;
    if (hasInput)
        inputToken = DecodeBase64(challenge.Mid(tokenStart));

    // References into the client, so that handles filled in the first round are still there when
    // the server's challenge arrives in the second.
    CredHandle& credentials = client.SspiCredentials(proxy);
    CtxtHandle& context = client.SspiContext(proxy);
    const std::wstring target = client.GetRequestUri().ToStdWstring();
    unsigned char outputBytes[outputTokenSize];
    SecBuffer outputBuffer{outputTokenSize, SECBUFFER_TOKEN, outputBytes};
    SecBufferDesc output{SECBUFFER_VERSION, 1, &outputBuffer};
    DWORD attributes = 0;
    TimeStamp expiry{};
    SECURITY_STATUS status;
    if (hasInput) {
        SecBuffer inputBuffer{DWORD(inputToken.GetDataLen()), SECBUFFER_TOKEN, inputToken.GetData()};
        SecBufferDesc input{SECBUFFER_VERSION, 1, &inputBuffer};
        status = InitializeSecurityContextW(&credentials, &context, target.c_str(), ISC_REQ_CONFIDENTIALITY, 0,
                                            SECURITY_NATIVE_DREP, &input, 0, &context, &output, &attributes, &expiry);
    } else {
        // Handles left from an earlier logon go first, because acquiring overwrites the credential
        // handle without freeing what it named.
        client.DiscardSspiSide(proxy);
        const std::wstring user = userName.ToStdWstring();
        const std::wstring domainText = domain.ToStdWstring();
        const std::wstring secret = password.ToStdWstring();
        // Holds pointers into the three strings above, which must stay alive until the acquire
        // call has returned.
        SEC_WINNT_AUTH_IDENTITY_W identity{user.c_str(),   DWORD(user.length()),   domainText.c_str(),
                                           DWORD(domainText.length()), secret.c_str(), DWORD(secret.length()),
                                           SEC_WINNT_AUTH_IDENTITY_UNICODE};
        // Without a user name the account's own credentials are asked for.
        if (AcquireCredentialsHandleW(nullptr, package.wc_str(), SECPKG_CRED_OUTBOUND, nullptr,
                                      user.empty() ? nullptr : &identity, nullptr, nullptr, &credentials,
                                      &expiry) != SEC_E_OK) {
            client.DiscardSspiSide(proxy);
            return ResultCode::InvalidPassword;
        }
        status = InitializeSecurityContextW(&credentials, nullptr, target.c_str(), ISC_REQ_CONFIDENTIALITY, 0,
                                            SECURITY_NATIVE_DREP, nullptr, 0, &context, &output, &attributes, &expiry);
    }
    // Errors are negative, while SEC_E_OK and SEC_I_CONTINUE_NEEDED are not; both of these leave a
    // token to send.
    if (status < 0) {
        client.DiscardSspiSide(proxy);
        return ResultCode::InvalidPassword;
    }
    ByteBuffer token;
    // The call has replaced the capacity in cbBuffer with the number of bytes written.
    token.AppendData(outputBytes, outputBuffer.cbBuffer);
    client.SetHeader(AuthorizationHeaderName(proxy), package + L" " + EncodeBase64(token));
    return ResultCode::Ok;
}
