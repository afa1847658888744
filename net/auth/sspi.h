// Stand-in for the security support provider interface (SSPI) calls of
// the HTTP authentication: the client side of the NTLM package (NTLMv2
// responses) and of the Negotiate package, which offers NTLM inside
// SPNEGO. Credentials are always explicit: a handle acquired without an
// identity fails with SEC_E_NO_CREDENTIALS, as there is no logon session
// whose secrets could be used. Neither package asks for CompleteAuthToken.
//
// Thread-safety: every call is safe from any thread; one handle is used by
// one thread at a time.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>

using SECURITY_STATUS = LONG;

constexpr SECURITY_STATUS SEC_E_OK = 0;
constexpr SECURITY_STATUS SEC_I_CONTINUE_NEEDED = 0x00090312;
constexpr SECURITY_STATUS SEC_E_INSUFFICIENT_MEMORY = SECURITY_STATUS(0x80090300u);
constexpr SECURITY_STATUS SEC_E_INVALID_HANDLE = SECURITY_STATUS(0x80090301u);
constexpr SECURITY_STATUS SEC_E_INTERNAL_ERROR = SECURITY_STATUS(0x80090304u);
constexpr SECURITY_STATUS SEC_E_SECPKG_NOT_FOUND = SECURITY_STATUS(0x80090305u);
constexpr SECURITY_STATUS SEC_E_INVALID_TOKEN = SECURITY_STATUS(0x80090308u);
constexpr SECURITY_STATUS SEC_E_LOGON_DENIED = SECURITY_STATUS(0x8009030Cu);
constexpr SECURITY_STATUS SEC_E_NO_CREDENTIALS = SECURITY_STATUS(0x8009030Eu);
constexpr SECURITY_STATUS SEC_E_OUT_OF_SEQUENCE = SECURITY_STATUS(0x80090310u);
constexpr SECURITY_STATUS SEC_E_BUFFER_TOO_SMALL = SECURITY_STATUS(0x80090321u);

// A credential or context handle; "none" when both halves are all ones.
struct SecHandle {
    std::uintptr_t dwLower;
    std::uintptr_t dwUpper;
};
using CredHandle = SecHandle;
using CtxtHandle = SecHandle;

inline void SecInvalidateHandle(SecHandle* handle)
{
    handle->dwLower = handle->dwUpper = ~std::uintptr_t(0);
}

inline bool SecIsValidHandle(const SecHandle* handle)
{
    return handle->dwLower != ~std::uintptr_t(0) || handle->dwUpper != ~std::uintptr_t(0);
}

struct TimeStamp {
    DWORD LowPart;
    LONG HighPart;
};

constexpr DWORD SEC_WINNT_AUTH_IDENTITY_UNICODE = 2;

// Texts with their lengths in characters, not terminated necessarily.
struct SEC_WINNT_AUTH_IDENTITY_W {
    const wchar_t* User;
    DWORD UserLength;
    const wchar_t* Domain;
    DWORD DomainLength;
    const wchar_t* Password;
    DWORD PasswordLength;
    DWORD Flags;
};

constexpr DWORD SECBUFFER_VERSION = 0;
constexpr DWORD SECBUFFER_TOKEN = 2;

struct SecBuffer {
    DWORD cbBuffer; // in: the buffer's size; out: the bytes written
    DWORD BufferType;
    void* pvBuffer;
};

struct SecBufferDesc {
    DWORD ulVersion;
    DWORD cBuffers;
    SecBuffer* pBuffers;
};

constexpr DWORD SECPKG_CRED_OUTBOUND = 2;
constexpr DWORD ISC_REQ_CONFIDENTIALITY = 0x00000010;
constexpr DWORD SECURITY_NATIVE_DREP = 0x00000010;

// package: "NTLM" or "Negotiate"; authData: a SEC_WINNT_AUTH_IDENTITY_W.
// The remaining parameters of the system call are accepted and ignored.
SECURITY_STATUS AcquireCredentialsHandleW(const wchar_t* principal, const wchar_t* package, DWORD credentialUse,
                                          void* logonId, void* authData, void* getKeyFunction,
                                          void* getKeyArgument, CredHandle* credential, TimeStamp* expiry);

// First call (context null): the negotiate token, SEC_I_CONTINUE_NEEDED and
// a new context in newContext. Second call (the context and the server's
// challenge token as input): the authenticate token and SEC_E_OK. A third
// call on the same context is SEC_E_OUT_OF_SEQUENCE. The output is one
// SECBUFFER_TOKEN buffer.
SECURITY_STATUS InitializeSecurityContextW(CredHandle* credential, CtxtHandle* context, const wchar_t* targetName,
                                           DWORD contextRequest, DWORD reserved1, DWORD targetDataRepresentation,
                                           SecBufferDesc* input, DWORD reserved2, CtxtHandle* newContext,
                                           SecBufferDesc* output, DWORD* contextAttributes, TimeStamp* expiry);

SECURITY_STATUS DeleteSecurityContext(CtxtHandle* context);
SECURITY_STATUS FreeCredentialsHandle(CredHandle* credential);
