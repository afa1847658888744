/*
 * Enciphers and deciphers whole buffers with OpenSSL's Blowfish in CBC mode. Both directions first
 * make sure that the providers are loaded, then run init, update and final on a context of their
 * own and trim the output to the bytes written. They differ at the end: a failed final step fails
 * the encryption, while decryption keeps what the update gave. The outcome of loading the
 * providers is the only state shared between calls.
 */
#include "runtime/settings/blowfish_cbc.h"

#include "runtime/log/log.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>
#include <memory>

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool Fail(const char* what)
{
    // OpenSSL queues errors per thread; entries left here would be taken for those of a later
    // call.
    ERR_clear_error();
    LogError("Blowfish %s failed", what);
    return false;
}

} // namespace

bool LoadLegacyCipherProviders()
{
    // A function-local static is initialised once even when threads race.
    static const bool loaded = [] {
        // Both loads are tried even when the first fails, and the handles are dropped because
        // nothing unloads the providers. A failure is remembered as well: later calls return false
        // without another try.
        const bool legacy = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;
        const bool standard = OSSL_PROVIDER_load(nullptr, "default") != nullptr;
        ERR_clear_error();
        if (!legacy || !standard)
            LogError("Failed to load the OpenSSL %s provider", legacy ? "default" : "legacy");
        return legacy && standard;
    }();
    return loaded;
}

bool EncryptBlowfishCbc(const unsigned char* key, const unsigned char* iv, const ByteBuffer& plain,
                        ByteBuffer& cipher)
{
    if (!LoadLegacyCipherProviders())
        return false;
    const size_t size = plain.GetDataLen();
    // OpenSSL takes lengths as int, and padding can add a whole block of 8 bytes, so the padded
    // size must fit too.
    if (size > INT_MAX - 8)
        return Fail("encryption");
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    ByteBuffer result(size + 8);
    unsigned char* out = static_cast<unsigned char*>(result.GetWriteBuf(size + 8));
    int length = 0;
    int finalLength = 0;
    // Padding adds 1 to 8 bytes: 13 bytes become 16 and 16 become 24. The final block goes right
    // behind what the update wrote, hence out + length.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_bf_cbc(), nullptr, key, iv) != 1 ||
        EVP_EncryptUpdate(context.get(), out, &length, static_cast<const unsigned char*>(plain.GetData()),
                          static_cast<int>(size)) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + length, &finalLength) != 1)
        return Fail("encryption");
    result.UngetWriteBuf(static_cast<size_t>(length + finalLength));
    // Assigned only now, so a failure leaves the caller's cipher as it was.
    cipher = result;
    return true;
}

bool DecryptBlowfishCbc(const unsigned char* key, const unsigned char* iv, const unsigned char* data, size_t size,
                        ByteBuffer& plain)
{
    // Cleared before anything can fail: after false the caller holds an empty buffer, not its
    // former contents.
    plain = ByteBuffer();
    if (size == 0)
        return true;
    if (!LoadLegacyCipherProviders())
        return false;
    if (size > INT_MAX - 8)
        return Fail("decryption");
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    ByteBuffer result(size + 8);
    unsigned char* out = static_cast<unsigned char*>(result.GetWriteBuf(size + 8));
    int length = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_bf_cbc(), nullptr, key, iv) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &length, data, static_cast<int>(size)) != 1)
        return Fail("decryption");
    // The update holds the last block back for the padding check; when the
    // check fails, that block is dropped and the rest stands.
    int finalLength = 0;
    // A trailing partial block fails here as well: of 20 bytes the update deciphers 16, and the 4
    // left over are dropped.
    if (EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) != 1) {
        ERR_clear_error();
        finalLength = 0;
    }
    result.UngetWriteBuf(static_cast<size_t>(length + finalLength));
    plain = result;
    return true;
}
