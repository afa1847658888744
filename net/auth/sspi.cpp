/*
 * Implements the client side of an NTLM or Negotiate logon behind SSPI-style calls. A credential
 * handle owns a copy of the user's texts, and a context handle owns a flag telling whether the
 * challenge was answered. The first InitializeSecurityContextW call writes the negotiate message
 * and creates the context; the second parses the challenge and writes the authenticate message.
 * For Negotiate, both directions pass through the SPNEGO wrappers. The caller frees both handles
 * through their own functions.
 */
#include "net/auth/sspi.h"

#include "net/auth/ntlm.h"
#include "net/auth/spnego.h"
#include "platform/system/system_time.h"

#include <wx/string.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// The upper halves tell credential and context handles apart, so that one
// passed for the other is refused.
constexpr std::uintptr_t credentialTag = 0x43524544;
constexpr std::uintptr_t contextTag = 0x43545854;

enum class Package { Ntlm, Negotiate };

struct Credential {
    Package package;
    std::wstring user;
    std::wstring domain;
    std::wstring password;
};

// Needs no copy of the challenge or the credential, because both are passed in again with the
// answering call.
struct Context {
    bool answered = false;
};

// The tag must match before the lower half is cast, since the cast itself cannot tell a Credential
// from a Context. Null and invalidated handles give null.
template <typename Object>
Object* FromHandle(const SecHandle* handle, std::uintptr_t tag)
{
    if (!handle || !SecIsValidHandle(handle) || handle->dwUpper != tag)
        return nullptr;
    return reinterpret_cast<Object*>(handle->dwLower);
}

template <typename Object>
void ToHandle(Object* object, std::uintptr_t tag, SecHandle* handle)
{
    handle->dwLower = reinterpret_cast<std::uintptr_t>(object);
    handle->dwUpper = tag;
}

// Takes exactly length characters, as the text need not be terminated; a null pointer gives an
// empty string whatever the length.
std::wstring Text(const wchar_t* text, DWORD length)
{
    return text ? std::wstring(text, length) : std::wstring();
}

// Finds the first token buffer and passes over buffers of other types; null when there is none.
SecBuffer* TokenBuffer(SecBufferDesc* buffers)
{
    if (!buffers)
        return nullptr;
    for (DWORD index = 0; index < buffers->cBuffers; ++index) {
        if (buffers->pBuffers[index].BufferType == SECBUFFER_TOKEN)
            return &buffers->pBuffers[index];
    }
    return nullptr;
}

SECURITY_STATUS WriteToken(const NtlmBytes& token, SecBufferDesc* output)
{
    SecBuffer* buffer = TokenBuffer(output);
    if (!buffer || !buffer->pvBuffer)
        return SEC_E_INVALID_TOKEN;
    // On entry cbBuffer is the capacity and on success it becomes the token's length, so a caller
    // must set it again before reusing the descriptor. When the token does not fit, nothing is
    // written.
    if (token.size() > buffer->cbBuffer)
        return SEC_E_BUFFER_TOO_SMALL;
    std::memcpy(buffer->pvBuffer, token.data(), token.size());
    buffer->cbBuffer = DWORD(token.size());
    return SEC_E_OK;
}

// Turns the server's challenge into the authenticate message: unwrap for Negotiate, parse, build
// with a fresh client challenge and the current time, wrap again, write. Input that cannot be read
// gives SEC_E_INVALID_TOKEN, while a failure of the random source or of the message builder gives
// SEC_E_INTERNAL_ERROR.
SECURITY_STATUS Answer(const Credential& credential, SecBufferDesc* input, SecBufferDesc* output)
{
    const SecBuffer* buffer = TokenBuffer(input);
    if (!buffer || !buffer->pvBuffer)
        return SEC_E_INVALID_TOKEN;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer->pvBuffer);
    NtlmBytes token(bytes, bytes + buffer->cbBuffer);
    // The input is a copy because the result goes into token itself. The unwrapping keeps views
    // into its input and may read on after storing the result, so the two must not be the same
    // vector.
    if (credential.package == Package::Negotiate && !UnwrapSpnegoResponseToken(NtlmBytes(token), token))
        return SEC_E_INVALID_TOKEN;
    NtlmChallenge challenge;
    if (!ParseNtlmChallengeMessage(token, challenge))
        return SEC_E_INVALID_TOKEN;
    std::uint8_t clientChallenge[8];
    if (RAND_bytes(clientChallenge, sizeof clientChallenge) != 1)
        return SEC_E_INTERNAL_ERROR;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    NtlmBytes answer;
    if (!BuildNtlmAuthenticateMessage(challenge, credential.user, credential.domain, credential.password,
                                      clientChallenge, FileTimeToUInt64(now), answer))
        return SEC_E_INTERNAL_ERROR;
    return WriteToken(credential.package == Package::Negotiate ? WrapSpnegoResponseToken(answer) : answer, output);
}

} // namespace

SECURITY_STATUS AcquireCredentialsHandleW(const wchar_t*, const wchar_t* package, DWORD credentialUse, void*,
                                          void* authData, void*, void*, CredHandle* credential, TimeStamp*)
{
    if (!credential || !package)
        return SEC_E_INVALID_HANDLE;
    // Done before the other checks, so that after a later failure the handle is one that
    // FromHandle refuses and not leftover memory.
    SecInvalidateHandle(credential);
    Package chosen;
    if (wxString(package).CmpNoCase(L"NTLM") == 0)
        chosen = Package::Ntlm;
    else if (wxString(package).CmpNoCase(L"Negotiate") == 0)
        chosen = Package::Negotiate;
    else
        return SEC_E_SECPKG_NOT_FOUND;
    const auto* identity = static_cast<const SEC_WINNT_AUTH_IDENTITY_W*>(authData);
    if (credentialUse != SECPKG_CRED_OUTBOUND || !identity)
        return SEC_E_NO_CREDENTIALS;
    auto* object = new (std::nothrow)
        Credential{chosen, Text(identity->User, identity->UserLength), Text(identity->Domain, identity->DomainLength),
                   Text(identity->Password, identity->PasswordLength)};
    if (!object)
        return SEC_E_INSUFFICIENT_MEMORY;
    ToHandle(object, credentialTag, credential);
    return SEC_E_OK;
}

SECURITY_STATUS InitializeSecurityContextW(CredHandle* credentialHandle, CtxtHandle* contextHandle, const wchar_t*,
                                           DWORD, DWORD, DWORD, SecBufferDesc* input, DWORD, CtxtHandle* newContext,
                                           SecBufferDesc* output, DWORD* contextAttributes, TimeStamp*)
{
    const auto* credential = FromHandle<Credential>(credentialHandle, credentialTag);
    if (!credential)
        return SEC_E_INVALID_HANDLE;
    // Reports no context attributes, whatever the caller requested.
    if (contextAttributes)
        *contextAttributes = 0;
    if (contextHandle) {
        auto* context = FromHandle<Context>(contextHandle, contextTag);
        if (!context)
            return SEC_E_INVALID_HANDLE;
        if (context->answered)
            return SEC_E_OUT_OF_SEQUENCE;
        const SECURITY_STATUS status = Answer(*credential, input, output);
        // Only a successful answer closes the context. After a failure, such as an output buffer
        // that is too small, the same context can be used for another try.
        context->answered = status == SEC_E_OK;
        // Both handles now name one object, so only one of them may be passed to
        // DeleteSecurityContext.
        if (newContext && newContext != contextHandle)
            *newContext = *contextHandle;
        return status;
    }
    if (!newContext)
        return SEC_E_INVALID_HANDLE;
    const NtlmBytes negotiate = BuildNtlmNegotiateMessage();
    // The token is written before the context exists, so a failure here leaves nothing to free and
    // newContext untouched.
    const SECURITY_STATUS status =
        WriteToken(credential->package == Package::Negotiate ? WrapSpnegoInitToken(negotiate) : negotiate, output);
    if (status != SEC_E_OK)
        return status;
    auto* context = new (std::nothrow) Context;
    if (!context)
        return SEC_E_INSUFFICIENT_MEMORY;
    ToHandle(context, contextTag, newContext);
    return SEC_I_CONTINUE_NEEDED;
}

SECURITY_STATUS DeleteSecurityContext(CtxtHandle* contextHandle)
{
    Context* context = FromHandle<Context>(contextHandle, contextTag);
    if (!context)
        return SEC_E_INVALID_HANDLE;
    delete context;
    // DeleteSecurityContext then refuses this handle with SEC_E_INVALID_HANDLE instead of deleting
    // twice. Copies of the handle keep the old pointer and must not be used again.
    SecInvalidateHandle(contextHandle);
    return SEC_E_OK;
}

SECURITY_STATUS FreeCredentialsHandle(CredHandle* credentialHandle)
{
    Credential* credential = FromHandle<Credential>(credentialHandle, credentialTag);
    if (!credential)
        return SEC_E_INVALID_HANDLE;
    // Must come before the delete, while the string still owns its memory. Unlike a plain memset,
    // OPENSSL_cleanse is not optimized away; it counts bytes, hence the factor of sizeof(wchar_t).
    OPENSSL_cleanse(credential->password.data(), credential->password.size() * sizeof(wchar_t));
    delete credential;
    SecInvalidateHandle(credentialHandle);
    return SEC_E_OK;
}
