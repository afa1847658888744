#include "net/socket/ssl_context.h"

#include "net/socket/openssl_helper.h"
#include "net/socket/ssl_socket_client.h"
#include "platform/security/key_file.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/builtin_secrets.h"

#include <openssl/err.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex contextMutex;
SSL_CTX* context = nullptr;                      // guarded by contextMutex
std::int32_t contextState = SslContextMissing;   // guarded by contextMutex

constexpr const char* tls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL";

wxString ConfigFile(const wchar_t* name)
{
    const wxString folder = GetConfigFilePath(3);
    return folder.empty() ? wxString() : folder + L"\\" + name;
}

// A certificate file is public but decides whom the service trusts: it must
// be as trustworthy as a module file (a trusted owner, writable by nobody
// else, no link), and, like the key, at most 64 KiB.
bool ReadCertificateFile(const wxString& path, std::vector<BYTE>& contents)
{
    return ReadKeyFile(path.ToStdWstring(), KeyFileReaders::Everyone, contents);
}

// The pass phrase of an encrypted client key: the value key of the
// built-in secrets. Asked only when the key file is encrypted.
int ValueKeyPassPhrase(char* buffer, int size, int /*writing*/, void* /*userData*/)
{
    BuiltinSecrets secrets;
    if (!LoadBuiltinSecrets(secrets))
        return -1;
    const int length = int(secrets.valueKey.GetDataLen());
    if (length > size)
        return -1;
    std::memcpy(buffer, secrets.valueKey.GetData(), std::size_t(length));
    return length;
}

// A read-only memory BIO over contents, freed with the object.
class MemoryBio {
public:
    explicit MemoryBio(const std::vector<BYTE>& contents)
        : bio(BIO_new_mem_buf(contents.data(), int(contents.size())))
    {
    }
    ~MemoryBio() { BIO_free(bio); }
    MemoryBio(const MemoryBio&) = delete;
    MemoryBio& operator=(const MemoryBio&) = delete;
    BIO* Get() const { return bio; }

private:
    BIO* bio;
};

// Loads the trusted certificates, the client certificate and its key.
// False, after the logged phase, when one is missing or unusable.
bool LoadCredentials(SSL_CTX* newContext)
{
    std::vector<BYTE> contents;
    if (!ReadCertificateFile(ConfigFile(L"ca.pem"), contents)) {
        LogSysError("Failed trusted certificate load, phase 1");
        return false;
    }
    if (LoadCaCertificatesFromBio(newContext, MemoryBio(contents).Get()) != 1) {
        LogError("Failed trusted certificate load, phase 3");
        return false;
    }
    if (!ReadCertificateFile(ConfigFile(L"client.pem"), contents)) {
        LogSysError("Failed trusted certificate load, phase 4");
        return false;
    }
    if (UseCertificateChainFromBio(newContext, MemoryBio(contents).Get()) != 1) {
        LogError("Failed trusted certificate load, phase 6");
        return false;
    }
    // The key must be readable by the service's account alone.
    std::vector<BYTE> key;
    if (!ReadKeyFile(ConfigFile(L"client.key").ToStdWstring(), KeyFileReaders::Owner, key)) {
        LogSysError("Failed trusted certificate load, phase 7");
        return false;
    }
    SSL_CTX_set_default_passwd_cb(newContext, ValueKeyPassPhrase);
    const int used = UsePrivateKeyFromBio(newContext, MemoryBio(key).Get());
    SSL_CTX_set_default_passwd_cb(newContext, nullptr);
    OPENSSL_cleanse(key.data(), key.size());
    if (used != 1) {
        LogError("Failed trusted certificate load, phase 9");
        return false;
    }
    if (SSL_CTX_check_private_key(newContext) != 1) {
        LogError("Failed trusted certificate load, phase 10");
        return false;
    }
    return true;
}

} // namespace

bool InitializeNetwork()
{
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 0), &data) != 0 || data.wVersion != MAKEWORD(2, 0))
        return false;
    InitializeSslContext();
    return true;
}

void InitializeSslContext()
{
    std::lock_guard lock(contextMutex);
    if (context != nullptr)
        return;
    SSL_CTX* newContext = SSL_CTX_new(TLS_client_method());
    if (newContext == nullptr) {
        LogError("Failed to allocate SSL context");
        contextState = SslContextMissing;
        return;
    }
    SSL_CTX_set_min_proto_version(newContext, TLS1_2_VERSION);
    // TLS 1.2 only with forward secrecy and authenticated encryption; the
    // TLS 1.3 suites all have both.
    if (SSL_CTX_set_cipher_list(newContext, tls12Ciphers) != 1)
        LogError("Failed to set the TLS 1.2 cipher list");
    // The handshake itself fails on a server that does not verify.
    SSL_CTX_set_verify(newContext, SSL_VERIFY_PEER, nullptr);
    context = newContext;
    contextState = LoadCredentials(newContext) ? SslContextReady : SslContextCertificates;
    ERR_clear_error();
}

std::int32_t GetSslContextState()
{
    std::lock_guard lock(contextMutex);
    return contextState;
}

std::int32_t TlsFailureResult(std::int32_t state, std::int32_t otherwise)
{
    switch (state) {
    case SocketStateNotVerified:
        return ResultCode::CertificateNotVerified;
    case SocketStateNoCredentials:
        return ResultCode::ClientCredentialsUnusable;
    default:
        return otherwise;
    }
}

void CleanUpSsl()
{
    std::lock_guard lock(contextMutex);
    SSL_CTX_free(context);
    context = nullptr;
    contextState = SslContextMissing;
    ERR_clear_error();
    OPENSSL_thread_stop();
}

bool HasSslContext()
{
    std::lock_guard lock(contextMutex);
    return context != nullptr;
}

SSL* NewSslSession(std::int32_t& state)
{
    std::lock_guard lock(contextMutex);
    state = contextState;
    return context != nullptr ? SSL_new(context) : nullptr;
}
