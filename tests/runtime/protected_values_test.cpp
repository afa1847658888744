/*
 * Checks the two layers around secrets in the settings: a built-in padded Blowfish cipher inside,
 * and a seal from the data protection layer around it while the "dpapi" state is on. The tests
 * write through SettingsSection, fetch the raw bytes with Stored(), and compare them with a cipher
 * computed separately by BlowfishCbc(). State, secrets file and key file are changed between calls
 * to show which of them a write or a read depends on.
 */
#include "platform/security/data_protection.h"
#include "runtime/settings/protected_values.h"
#include "runtime/settings/settings_section.h"
#include "runtime/settings/state_keys.h"
#include "tests/runtime/secrets_fixture.h"

#include <vector>

namespace {

using ProtectedValues = SecretsTest;

// Takes off the outer seal only; what remains is still encrypted with the built-in cipher.
std::string Unsealed(const std::string& blob)
{
    std::vector<BYTE> data;
    EXPECT_TRUE(CryptUnprotectData(reinterpret_cast<const BYTE*>(blob.data()), static_cast<DWORD>(blob.size()),
                                   CRYPTPROTECT_UI_FORBIDDEN, data));
    return std::string(data.begin(), data.end());
}

bool IsSealed(const std::string& stored)
{
    return IsProtectedDataBlob(reinterpret_cast<const BYTE*>(stored.data()), stored.size());
}

// Computed directly from the default key and initialisation vector, so that results are not
// checked against EncryptWithBuiltinKey() itself.
std::string BuiltinCipher(const std::string& plain)
{
    return BlowfishCbc(DefaultValueKey(), DefaultValueIv(), plain);
}

} // namespace

TEST_F(ProtectedValues, WithoutTheLayerThePaddedCipherIsStored)
{
    SetState(L"dpapi", 0);
    // Padding is added even to whole blocks, so the stored size is (plain / 8 + 1) * 8: 7 bytes
    // give 8, but 8 give 16 and 56 give 64.
    const struct {
        size_t plain;
        size_t stored;
    } cases[] = {{1, 8}, {5, 8}, {7, 8}, {8, 16}, {9, 16}, {56, 64}};
    SettingsSection section(L"userinfo", false);
    for (const auto& entry : cases) {
        const std::string plain = Counting(entry.plain, 0x41);
        ASSERT_TRUE(section.SetProtectedBinary(BufferOf(plain), L"password"));
        const std::string stored = Stored(L"userinfo", L"password");
        EXPECT_EQ(stored.size(), entry.stored) << entry.plain;
        EXPECT_EQ(stored, BuiltinCipher(plain)) << entry.plain;
        EXPECT_EQ(BytesOf(section.GetProtectedBinary(L"password", ByteBuffer())), plain) << entry.plain;
    }
}

TEST_F(ProtectedValues, TheLayerSealsForTheSectionsScope)
{
    const struct {
        const wchar_t* section;
        bool machineScope;
        char scopeByte;
    } cases[] = {{L"state", true, 1}, {L"userinfo", false, 0}};
    for (const auto& entry : cases) {
        SettingsSection section(entry.section, entry.machineScope);
        ASSERT_TRUE(section.SetProtectedString(L"secret", L"hunter2"));
        const std::string stored = Stored(entry.section, L"secret");
        ASSERT_TRUE(IsSealed(stored)) << entry.section;
        // "hunter2" has 7 bytes and pads to one block of 8; the seal adds 34.
        EXPECT_EQ(stored.size(), 34u + 8u);
        EXPECT_EQ(stored[5], entry.scopeByte);
        EXPECT_EQ(Unsealed(stored), BuiltinCipher("hunter2"));
        EXPECT_EQ(section.GetProtectedString(L"secret", L"default"), L"hunter2");
    }
}

TEST_F(ProtectedValues, ReadsTakeTheLayersTheStoredValueHas)
{
    // Each write setting is paired with each read setting. The stored bytes must tell a read
    // whether to unseal, so values stay readable after the setting is switched.
    const struct {
        long writtenWith;
        long readWith;
    } cases[] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}};
    for (const auto& entry : cases) {
        SetState(L"dpapi", entry.writtenWith);
        ASSERT_TRUE(SettingsSection(L"userinfo", false).SetProtectedString(L"password", L"p\u00e4ss"));
        EXPECT_EQ(IsSealed(Stored(L"userinfo", L"password")), entry.writtenWith == 1);
        SetState(L"dpapi", entry.readWith);
        EXPECT_EQ(SettingsSection(L"userinfo", false).GetProtectedString(L"password", L"default"), L"p\u00e4ss")
            << entry.writtenWith << " " << entry.readWith;
    }
}

TEST_F(ProtectedValues, AFailedSealStoresNothingAndLeavesTheLayerOn)
{
    SettingsSection section(L"userinfo", false);
    // The first write has to succeed: it leaves an old value to be preserved, and the key file has
    // to exist for the chmod() below.
    ASSERT_TRUE(section.SetProtectedString(L"password", L"old"));
    const std::string accountKey = root.Posix("var/lib/windows/protect/users/" + std::to_string(geteuid()) + "/user.key");
    ASSERT_EQ(chmod(accountKey.c_str(), 0644), 0); // a key others may read is refused

    // The write must fail as a whole. Falling back to the built-in cipher alone would store the
    // secret with one layer less than the setting asks for.
    EXPECT_FALSE(section.SetProtectedString(L"password", L"new"));
    EXPECT_NE(LogText().find("Failed to encrypt value with crypto: 5"), std::string::npos) << LogText();
    EXPECT_TRUE(GetDpapi());

    ASSERT_EQ(chmod(accountKey.c_str(), 0600), 0);
    // With the key file's mode restored, the old value can be read, so the failed write did not
    // replace it.
    EXPECT_EQ(section.GetProtectedString(L"password", L"default"), L"old");
    ASSERT_TRUE(section.SetProtectedString(L"password", L"new"));
    EXPECT_TRUE(IsSealed(Stored(L"userinfo", L"password")));
    EXPECT_EQ(section.GetProtectedString(L"password", L"default"), L"new");
}

TEST_F(ProtectedValues, AValueThatCannotBeUnsealedReadsEmpty)
{
    ASSERT_TRUE(SettingsSection(L"userinfo", false).SetProtectedString(L"password", L"secret"));
    std::string stored = Stored(L"userinfo", L"password");
    // One flipped bit is enough to make unsealing fail.
    stored[20] ^= 0x01;
    Store(L"userinfo", L"password", stored);

    SettingsSection section(L"userinfo", false);
    // The default stands for a missing value. One that exists but cannot be unsealed reads as
    // empty instead.
    EXPECT_EQ(section.GetProtectedString(L"password", L"default"), L"");
    EXPECT_EQ(section.GetProtectedBinary(L"password", BufferOf("default")).GetDataLen(), 0u);
    EXPECT_NE(LogText().find("Failed to decrypt value with crypto: 13"), std::string::npos) << LogText();
    EXPECT_TRUE(GetDpapi());
}

TEST_F(ProtectedValues, BuiltinLayerEdges)
{
    EXPECT_EQ(BytesOf(EncryptWithBuiltinKey(ByteBuffer())), BuiltinCipher("")) << "one block of padding";
    EXPECT_EQ(DecryptWithBuiltinKey(ByteBuffer()).GetDataLen(), 0u);

    const std::string plain = "0123456789abcdef";
    const std::string cipher = BuiltinCipher(plain);
    // 16 bytes of text make three blocks, the third being all padding.
    ASSERT_EQ(cipher.size(), 24u);
    // Without the third block, "89abcdef" ends the text; it is no valid padding, so that block is
    // dropped and "01234567" remains. With one block left, the same check leaves nothing.
    const struct {
        const char* what;
        std::string cipher;
        std::string plain;
    } cases[] = {
        {"whole", cipher, plain},
        {"last block lost: the block before fails its padding check", cipher.substr(0, 16), "01234567"},
        {"one block that fails its padding check", cipher.substr(0, 8), ""},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(BytesOf(DecryptWithBuiltinKey(BufferOf(entry.cipher))), entry.plain) << entry.what;
}

TEST_F(ProtectedValues, OnlyTheFirstSixteenBytesOfTheValueKeyTakePart)
{
    const std::string plain = "a password";
    const std::string key = DefaultValueKey();
    // The first row keeps the 16 leading key bytes and must give the same cipher as the default
    // key. The other two change the head of the key or the initialisation vector and must give a
    // different one.
    const struct {
        const char* what;
        std::string valueKey;
        std::string valueIv;
    } cases[] = {
        {"tail changed", key.substr(0, 16) + std::string(40, 'T'), DefaultValueIv()},
        {"head changed", "HEAD" + key.substr(4), DefaultValueIv()},
        {"iv changed", key, "12345678"},
    };
    for (const auto& entry : cases) {
        SecretsFileText secrets;
        secrets.valueKey = entry.valueKey;
        secrets.valueIv = entry.valueIv;
        // Rewritten in each round, and the next encryption must already use the new key and
        // vector.
        WriteSecretsFile(secrets.Text());
        const std::string cipher = BytesOf(EncryptWithBuiltinKey(BufferOf(plain)));
        EXPECT_EQ(cipher, BlowfishCbc(entry.valueKey, entry.valueIv, plain)) << entry.what;
        EXPECT_EQ(cipher == BuiltinCipher(plain), entry.valueKey.substr(0, 16) == key.substr(0, 16) &&
                                                      entry.valueIv == DefaultValueIv())
            << entry.what;
        EXPECT_EQ(BytesOf(DecryptWithBuiltinKey(BufferOf(cipher))), plain) << entry.what;
    }
}

TEST_F(ProtectedValues, WithoutTheSecretsNothingIsProtected)
{
    // This key is too short to be used. Encryption then returns an empty buffer, and the write has
    // to be refused rather than store an empty or readable password.
    WriteSecretsFile("valuekey=short\n");
    EXPECT_EQ(EncryptWithBuiltinKey(BufferOf("x")).GetDataLen(), 0u);
    EXPECT_FALSE(SettingsSection(L"userinfo", false).SetProtectedString(L"password", L"x"));
    EXPECT_EQ(Stored(L"userinfo", L"password"), "<absent>");
}
