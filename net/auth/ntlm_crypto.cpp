/*
 * Builds the NTLM password hashes on OpenSSL's EVP functions. Text becomes UTF-16 bytes first; MD4
 * over the password's bytes gives the version 1 hash, and that hash then keys the HMAC-MD5 over
 * user and domain that gives the version 2 hash. A failing step returns false and its caller
 * passes that on, so a digest may be used only after true.
 */
#include "net/auth/ntlm_crypto.h"

#include <wx/string.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace {

// Loaded once and kept for the life of the process.
const EVP_MD* Md4Algorithm()
{
    // The initializer runs once, even with several threads calling. A failed fetch is kept too:
    // the pointer stays null and ComputeMd4 returns false from then on.
    static EVP_MD* const md4 = [] {
        EVP_MD* algorithm = nullptr;
        OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
        if (context && OSSL_PROVIDER_load(context, "legacy"))
            algorithm = EVP_MD_fetch(context, "MD4", nullptr);
        // Clears this thread's OpenSSL error queue, so that a failed load is not taken for an
        // error of a later TLS call.
        ERR_clear_error();
        return algorithm;
    }();
    return md4;
}

} // namespace

NtlmBytes Utf16LittleEndian(const std::wstring& text)
{
    NtlmBytes bytes;
    const auto addUnit = [&bytes](std::uint32_t unit) {
        bytes.push_back(std::uint8_t(unit));
        bytes.push_back(std::uint8_t(unit >> 8));
    };
    for (const wchar_t character : text) {
        std::uint32_t code = std::uint32_t(character);
        if (code > 0xFFFF) {
            // Splits a code point above 0xFFFF into a surrogate pair: 0x1F600 leaves 0xF600, which
            // gives the units 0xD83D and 0xDE00, stored as 3D D8 00 DE.
            code -= 0x10000;
            addUnit(0xD800 + (code >> 10));
            addUnit(0xDC00 + (code & 0x3FF));
        } else {
            addUnit(code);
        }
    }
    return bytes;
}

bool ComputeMd4(const NtlmBytes& data, std::uint8_t digest[16])
{
    const EVP_MD* md4 = Md4Algorithm();
    unsigned length = 0;
    const bool done = md4 && EVP_Digest(data.data(), data.size(), digest, &length, md4, nullptr) == 1 && length == 16;
    ERR_clear_error();
    return done;
}

bool ComputeHmacMd5(const std::uint8_t* key, size_t keyLength, const NtlmBytes& data, std::uint8_t digest[16])
{
    size_t length = 0;
    const bool done = EVP_Q_mac(nullptr, "HMAC", nullptr, "MD5", nullptr, key, keyLength, data.data(), data.size(),
                                digest, 16, &length) != nullptr &&
                      length == 16;
    ERR_clear_error();
    return done;
}

bool ComputeNtowfV1(const std::wstring& password, std::uint8_t hash[16])
{
    return ComputeMd4(Utf16LittleEndian(password), hash);
}

bool ComputeNtowfV2(const std::wstring& password, const std::wstring& user, const std::wstring& domain,
                    std::uint8_t hash[16])
{
    std::uint8_t passwordHash[16];
    if (!ComputeNtowfV1(password, passwordHash))
        return false;
    // Only the user name is upper-cased; the domain enters the hash as the caller spelled it.
    const std::wstring upperUser = wxString(user).Upper().ToStdWstring();
    return ComputeHmacMd5(passwordHash, sizeof passwordHash, Utf16LittleEndian(upperUser + domain), hash);
}
