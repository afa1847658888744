/*
 * Computes a SHA-256 digest over a restore request in one running OpenSSL state: the constructor
 * feeds the request's own values, each Add one file, and Finish closes it. Fields carry no tags,
 * so order and encoding alone tell them apart, and a change to either changes the digest.
 */
#include "stores/restores/restore_digest.h"

#include <openssl/evp.h>

struct RestoreDigest::Context {
    EVP_MD_CTX* state = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(state); }
};

RestoreDigest::RestoreDigest(std::int64_t restoreId, const wxString& machineId, const wxString& encryptionKey,
                             bool internal, std::int64_t requester)
    : context(std::make_unique<Context>())
{
    EVP_DigestInit_ex(context->state, EVP_sha256(), nullptr);
    AddNumber(restoreId);
    AddText(machineId);
    AddText(encryptionKey);
    AddNumber(internal ? 1 : 0);
    AddNumber(requester);
}

RestoreDigest::~RestoreDigest() = default;

void RestoreDigest::Add(const RestoreFile& file)
{
    AddNumber(file.rowId);
    AddText(file.manifestPath);
    AddNumber(file.fileSize);
    AddNumber(file.timestamp);
    AddNumber(file.ctime);
    AddNumber(file.attributes);
    AddText(file.targetPath);
    AddNumber(file.overwrite ? 1 : 0);
}

RestoreDigestValue RestoreDigest::Finish()
{
    RestoreDigestValue value{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context->state, value.data(), &length);
    return value;
}

void RestoreDigest::AddNumber(std::int64_t number)
{
    unsigned char bytes[8];
    // Lowest byte first on any host: 258 becomes 2, 1 and six zeros, and -1 becomes eight bytes of
    // 255.
    for (int index = 0; index < 8; ++index)
        bytes[index] = static_cast<unsigned char>(std::uint64_t(number) >> (8 * index));
    EVP_DigestUpdate(context->state, bytes, sizeof bytes);
}

// Length first, so that no two lists of texts run together alike.
void RestoreDigest::AddText(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    // The length counts UTF-8 bytes, not characters, so "é" feeds 2 and then its two bytes.
    AddNumber(std::int64_t(utf8.length()));
    EVP_DigestUpdate(context->state, utf8.data(), utf8.length());
}
