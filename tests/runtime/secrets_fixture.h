// A test machine for the protected values, the built-in secrets and the user
// key: folders installed, the log file open, and helpers that look at what
// was stored and compute Blowfish apart from the code under test.
#pragma once

#include "runtime/log/log.h"
#include "runtime/settings/blowfish_cbc.h"
#include "runtime/settings/builtin_secret_defaults.h"
#include "tests/runtime/machine_fixture.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

inline ByteBuffer BufferOf(const std::string& bytes)
{
    ByteBuffer buffer;
    buffer.AppendData(bytes.data(), bytes.size());
    return buffer;
}

// Takes the length from the buffer, so zero bytes inside the data are kept.
inline std::string BytesOf(const ByteBuffer& buffer)
{
    return std::string(static_cast<const char*>(buffer.GetData()), buffer.GetDataLen());
}

// n bytes counting up from first.
inline std::string Counting(size_t n, unsigned char first = 0)
{
    std::string bytes;
    // Values wrap after 255: eight bytes from 250 are 250 to 255, then 0 and 1.
    for (size_t i = 0; i < n; ++i)
        bytes += static_cast<char>(first + i);
    return bytes;
}

inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The bytes are read as unsigned; a negative char would make the shift give a negative index
    // into digits. 0xA7 becomes "a7".
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// Blowfish-CBC with PKCS#5 padding and a 16-byte key, through EVP directly.
inline std::string BlowfishCbc(const std::string& key, const std::string& iv, const std::string& plain)
{
    // OpenSSL 3 keeps Blowfish in its legacy provider, so this must come before the cipher is
    // initialized.
    EXPECT_TRUE(LoadLegacyCipherProviders());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The padding adds 1 to 8 bytes, a whole block when the text already fills its blocks: 16
    // bytes become 24. Eight extra bytes are therefore always enough.
    std::string cipher(plain.size() + 8, '\0');
    int length = 0;
    int finalLength = 0;
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    // EVP gets bare pointers and reads 16 bytes of key and 8 of iv, so the strings must be at
    // least that long; longer ones are cut without an error.
    EXPECT_EQ(EVP_EncryptInit_ex(context.get(), EVP_bf_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<const unsigned char*>(iv.data())),
              1);
    EXPECT_EQ(EVP_CIPHER_CTX_get_key_length(context.get()), 16);
    EXPECT_EQ(EVP_EncryptUpdate(context.get(), out, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())),
              1);
    // Writes the last, padded block behind what the update produced.
    EXPECT_EQ(EVP_EncryptFinal_ex(context.get(), out + length, &finalLength), 1);
    // Cuts the unused room: 5 bytes of text reserve 13 but give one block of 8.
    cipher.resize(static_cast<size_t>(length + finalLength));
    return cipher;
}

inline std::string Sha1(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr), 1);
    // The raw digest of 20 bytes, not its hex text.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

inline std::string DefaultValueKey()
{
    return defaultValueKey;
}

inline std::string DefaultValueIv()
{
    return defaultValueIv;
}

// n counts from 1, as in the names SS1 to SS10, and must stay in that range, since it indexes the
// table unchecked. The length is given outright, so a zero byte does not end the key.
inline std::string DefaultWrappingKey(int n)
{
    return std::string(reinterpret_cast<const char*>(defaultWrappingKeys[n - 1]), 56);
}

// The text of a secrets file with the given parts; a wrapping key left
// empty is left out.
struct SecretsFileText {
    // A test changes only the parts it is about; left alone, the fields describe the built-in
    // defaults.
    std::string valueKey = DefaultValueKey();
    std::string valueIv = DefaultValueIv();
    std::string dataKey = std::string(reinterpret_cast<const char*>(defaultDataKey), 56);
    std::string wrappingKeys[10] = {DefaultWrappingKey(1), DefaultWrappingKey(2), DefaultWrappingKey(3),
                                    DefaultWrappingKey(4), DefaultWrappingKey(5), DefaultWrappingKey(6),
                                    DefaultWrappingKey(7), DefaultWrappingKey(8), DefaultWrappingKey(9),
                                    DefaultWrappingKey(10)};

    // The value key and iv go in as they are, while the data key and the wrapping keys are written
    // as hex. A key left out does not renumber the others: without the third, SS2 is followed by
    // SS4.
    std::string Text() const
    {
        std::string text = "valuekey=" + valueKey + "\nvalueiv=" + valueIv + "\ndatakey=" + Hex(dataKey) + "\n";
        for (int n = 1; n <= 10; ++n) {
            if (!wrappingKeys[n - 1].empty())
                text += "SS" + std::to_string(n) + "=" + Hex(wrappingKeys[n - 1]) + "\n";
        }
        return text;
    }
};

// Gives each test its own machine with folders and an open log. Stored and Store go to the
// registry directly, so a test can see or plant the protected bytes without the code under test.
class SecretsTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        ASSERT_TRUE(OpenLogFile());
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: the log is closed before the base takes its machine down.
        CloseLogFile();
        MachineTest::TearDown();
    }

    std::string LogText() const { return root.ReadFile("var/lib/vantor/vantor.log"); }

    std::string SecretsFile() const { return root.Posix("etc/vantor/secrets.dat"); }

    // Replaces the secrets file as an installation would, owner-only.
    void WriteSecretsFile(const std::string& text) const
    {
        // The stream is a temporary, so the text is flushed and the file closed by the end of this
        // statement, before its mode is changed.
        std::ofstream(SecretsFile(), std::ios::binary | std::ios::trunc) << text;
        ASSERT_EQ(chmod(SecretsFile().c_str(), 0600), 0);
    }

    // The bytes stored for name in the machine key of section, any type.
    static std::string Stored(const wxString& section, const wxString& name)
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\" + section);
        wxRegKey::ValueType type;
        ByteBuffer bytes;
        // The marker keeps a missing value apart from one stored with no bytes, which gives an
        // empty string.
        return key.QueryRawValue(name, type, bytes) ? BytesOf(bytes) : std::string("<absent>");
    }

    static void Store(const wxString& section, const wxString& name, const std::string& bytes)
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\" + section);
        // A failed assertion leaves only this helper; the calling test runs on unless it checks
        // for fatal failures itself.
        ASSERT_TRUE(key.Create());
        ASSERT_TRUE(key.SetValue(name, BufferOf(bytes)));
    }
};
