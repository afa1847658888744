// The data-path streams need the whole key (up to 56 bytes) in a Blowfish
// key schedule, which only the low-level calls that OpenSSL 3 deprecates
// give; their warnings are silenced in this file alone.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "runtime/settings/user_key.h"

#include "runtime/settings/blowfish_cbc.h"
#include "runtime/settings/builtin_secrets.h"
#include "runtime/settings/settings_section.h"
#include "runtime/text/sha1_hex.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t wrappedIvOffset = 0;
constexpr size_t wrappedDigestOffset = 8;
constexpr size_t wrappedKeyOffset = 28;
constexpr size_t digestLength = 20;
constexpr size_t foldRun = 56; // words per run of the fold
// 28 sums of 2 bytes each fill exactly the 56 bytes of userKeyLength, so FoldUserKey leaves no
// byte of its uninitialised array unset.
constexpr size_t foldSums = 28;

const unsigned char* BytesOf(const ByteBuffer& buffer)
{
    return static_cast<const unsigned char*>(buffer.GetData());
}

// Copies at most length bytes; a shorter buffer comes back whole, since the minimum keeps the read
// inside it.
ByteBuffer Prefix(const ByteBuffer& bytes, size_t length)
{
    ByteBuffer prefix;
    prefix.AppendData(bytes.GetData(), std::min(length, bytes.GetDataLen()));
    return prefix;
}

wxString UserKeyName(const wxString& valueName)
{
    return valueName.empty() ? wxString(L"userkey") : valueName;
}

} // namespace

// n counts from 1 but wrappingKeys from 0, so SS1 is element 0.
ByteBuffer LoadKeyResource(int n)
{
    BuiltinSecrets secrets;
    if (n < 1 || n > wrappingKeyCount || !LoadBuiltinSecrets(secrets))
        return ByteBuffer();
    return secrets.wrappingKeys[n - 1];
}

// A wrong key may still yield bytes, so the SHA-1 comparison decides. The result is built in
// candidate and plaintext stays untouched on failure, which lets DecryptWithResourceKeys try key
// after key on the same buffer.
bool DecryptWithResourceKey(const ByteBuffer& wrapped, const ByteBuffer& wrappingKey, ByteBuffer& plaintext)
{
    // At least one byte must follow the 28 of IV and digest: 84 wrapped bytes leave 56 of
    // ciphertext. This keeps the reads below in bounds and also turns away the empty buffer
    // LoadKeyResource gives for a missing key.
    if (wrappingKey.GetDataLen() != userKeyLength || wrapped.GetDataLen() <= wrappedKeyOffset)
        return false;
    const unsigned char* bytes = BytesOf(wrapped);
    ByteBuffer candidate;
    if (!DecryptBlowfishCbc(BytesOf(wrappingKey), bytes + wrappedIvOffset, bytes + wrappedKeyOffset,
                            wrapped.GetDataLen() - wrappedKeyOffset, candidate))
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(candidate.GetData(), candidate.GetDataLen(), digest, &length, EVP_sha1(), nullptr) != 1 ||
        length != digestLength || std::memcmp(digest, bytes + wrappedDigestOffset, digestLength) != 0)
        return false;
    plaintext = candidate;
    return true;
}

bool DecryptWithResourceKeys(const ByteBuffer& wrapped, ByteBuffer& plaintext)
{
    for (int n = 1; n <= wrappingKeyCount; ++n) {
        if (DecryptWithResourceKey(wrapped, LoadKeyResource(n), plaintext))
            return true;
    }
    return false;
}

ByteBuffer FoldUserKey(const ByteBuffer& key)
{
    const size_t words = key.GetDataLen() / 2;
    // 113 bytes make 56 words and are cut; 114 make 57 and are folded, so word 56 is added to word
    // 0 while sums 1 to 27 are just words 1 to 27.
    if (words <= foldRun)
        return Prefix(key, userKeyLength);
    const unsigned char* bytes = BytesOf(key);
    unsigned char folded[userKeyLength];
    for (size_t i = 0; i < foldSums; ++i) {
        std::uint16_t sum = 0;
        for (size_t word = i; word < words; word += foldRun)
            sum = static_cast<std::uint16_t>(sum + (bytes[2 * word] | bytes[2 * word + 1] << 8));
        // The sum goes back low byte first, as the words were read; 0xFFFF + 0x0002 has wrapped to
        // 0x0001 and is stored as 01 00.
        folded[2 * i] = static_cast<unsigned char>(sum & 0xFF);
        folded[2 * i + 1] = static_cast<unsigned char>(sum >> 8);
    }
    ByteBuffer result;
    result.AppendData(folded, sizeof folded);
    return result;
}

bool SetUserKey(const ByteBuffer& key)
{
    SettingsSection section(L"userinfo", false);
    // The key is cut here, not folded, so a longer one has to go through FoldUserKey first.
    return section.SetProtectedBinary(Prefix(key, userKeyLength), L"userkey");
}

bool ReadUserKey(const wxString& valueName, BF_KEY* schedule, ByteBuffer* keyBytes)
{
    SettingsSection section(L"userinfo", false);
    const ByteBuffer stored = section.GetProtectedBinary(UserKeyName(valueName), ByteBuffer());
    // Returning before the outputs are written leaves schedule and keyBytes as the caller had
    // them.
    if (stored.GetDataLen() == 0)
        return false;
    const ByteBuffer key = Prefix(stored, userKeyLength);
    if (schedule)
        BF_set_key(schedule, static_cast<int>(key.GetDataLen()), BytesOf(key));
    if (keyBytes)
        *keyBytes = key;
    return true;
}

bool GetUserKey(BF_KEY* schedule, ByteBuffer* keyBytes)
{
    return ReadUserKey(L"userkey", schedule, keyBytes);
}

wxString GetUserKeyFingerprint()
{
    ByteBuffer key;
    return GetUserKey(nullptr, &key) ? ComputeSha1Hex(key) : wxString();
}

void DeleteUserKey(const wxString& valueName)
{
    SettingsSection section(L"userinfo", false);
    DeleteRegistryValue(section.GetMachineKey(), UserKeyName(valueName));
}

bool SetDefaultBlowfishKey(BF_KEY* schedule)
{
    BuiltinSecrets secrets;
    if (!LoadBuiltinSecrets(secrets))
        return false;
    // Reached only once the secrets are loaded; on failure schedule keeps its former contents.
    BF_set_key(schedule, static_cast<int>(secrets.defaultDataKey.GetDataLen()), BytesOf(secrets.defaultDataKey));
    return true;
}
