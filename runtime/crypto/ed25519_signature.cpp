/*
 * Verifies a detached Ed25519 signature with OpenSSL: it parses the PEM key, checks the key type
 * and runs a one-shot verification over the whole data, where a failure at any step gives false.
 */
#include "runtime/crypto/ed25519_signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

bool VerifyEd25519Signature(const std::string& data, const std::string& signature, const std::string& publicKeyPem)
{
    // The memory BIO refers to the string's bytes without copying them, so publicKeyPem must stay
    // unchanged while it is read.
    const std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new_mem_buf(publicKeyPem.data(), int(publicKeyPem.size())),
                                                        &BIO_free);
    if (!pem)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(pem.get(), nullptr, nullptr, nullptr),
                                                                  &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 hashes internally. Comparing with 1 matters, since errors
    // may be reported as negative values, which would otherwise count as true.
    return context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}
