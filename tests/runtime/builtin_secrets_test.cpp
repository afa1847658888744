/*
 * Tests the file that holds the built-in keys: how it is made with defaults, read again after a
 * change, and refused when malformed or readable by others. SecretsFileText holds the fields and
 * renders them as the file's text, so a test alters a field, writes the text and loads it.
 * LoadKeyResource and EncryptWithBuiltinKey draw on the same file and must follow each change or
 * refusal.
 */
#include "runtime/settings/builtin_secrets.h"
#include "runtime/settings/protected_values.h"
#include "runtime/settings/user_key.h"
#include "tests/runtime/secrets_fixture.h"

namespace {

using BuiltinSecretsFile = SecretsTest;

} // namespace

TEST_F(BuiltinSecretsFile, IsMadeOwnerOnlyWithTheDefaultsOnFirstUse)
{
    EXPECT_EQ(GetBuiltinSecretsFilePath(), L"C:\\etc\\vantor\\secrets.dat");
    BuiltinSecrets secrets;
    // This load creates the file, so the checks on its mode and owner have to come after it.
    ASSERT_TRUE(LoadBuiltinSecrets(secrets));
    struct stat info {};
    ASSERT_EQ(stat(SecretsFile().c_str(), &info), 0);
    // The mask 07777 includes the setuid, setgid and sticky bits, so none of those may be set
    // either.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(root.ReadFile("etc/vantor/secrets.dat"), SecretsFileText().Text());

    EXPECT_EQ(BytesOf(secrets.valueKey), DefaultValueKey());
    EXPECT_EQ(BytesOf(secrets.valueIv), DefaultValueIv());
    EXPECT_EQ(BytesOf(secrets.defaultDataKey), SecretsFileText().dataKey);
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(BytesOf(LoadKeyResource(n)), DefaultWrappingKey(n)) << n;
}

TEST_F(BuiltinSecretsFile, AReplacedFileCountsAtOnce)
{
    BuiltinSecrets secrets;
    ASSERT_TRUE(LoadBuiltinSecrets(secrets));
    SecretsFileText replaced;
    replaced.valueKey = std::string(56, 'K');
    replaced.valueIv = "00000001";
    replaced.dataKey = std::string(56, '\x11');
    // The array counts from 0 but LoadKeyResource from 1: wrappingKeys[2] is key 3, and the
    // emptied wrappingKeys[3] is key 4.
    replaced.wrappingKeys[2] = std::string(56, '\x33');
    replaced.wrappingKeys[3].clear();
    WriteSecretsFile(replaced.Text());

    // Nothing is reset between the two loads, so values kept from the first one would show here.
    ASSERT_TRUE(LoadBuiltinSecrets(secrets));
    EXPECT_EQ(BytesOf(secrets.valueKey), replaced.valueKey);
    EXPECT_EQ(BytesOf(secrets.valueIv), replaced.valueIv);
    EXPECT_EQ(BytesOf(secrets.defaultDataKey), replaced.dataKey);
    EXPECT_EQ(BytesOf(LoadKeyResource(3)), replaced.wrappingKeys[2]);
    EXPECT_EQ(LoadKeyResource(4).GetDataLen(), 0u) << "a wrapping key left out";
    // 0 and 11 lie just outside the valid numbers 1 to 10 and give an empty buffer.
    EXPECT_EQ(LoadKeyResource(0).GetDataLen(), 0u);
    EXPECT_EQ(LoadKeyResource(11).GetDataLen(), 0u);
    EXPECT_EQ(BytesOf(EncryptWithBuiltinKey(BufferOf("x"))), BlowfishCbc(replaced.valueKey, replaced.valueIv, "x"));
}

TEST_F(BuiltinSecretsFile, AcceptsCrLfAndBlankLines)
{
    std::string text;
    // Each line end becomes two CR LF pairs, so every line is followed by a blank one that still
    // holds a CR.
    for (char c : SecretsFileText().Text())
        text += c == '\n' ? std::string("\r\n\r\n") : std::string(1, c);
    WriteSecretsFile(text);
    BuiltinSecrets secrets;
    ASSERT_TRUE(LoadBuiltinSecrets(secrets));
    EXPECT_EQ(BytesOf(secrets.valueKey), DefaultValueKey());
}

TEST_F(BuiltinSecretsFile, AMalformedFileIsRefusedWhole)
{
    // Applies one change to a fresh set of defaults, so that cases don't affect each other.
    const auto with = [](auto change) {
        SecretsFileText secrets;
        change(secrets);
        return secrets.Text();
    };
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"value key of 55 characters", with([](SecretsFileText& s) { s.valueKey.pop_back(); })},
        {"value key with a control character", with([](SecretsFileText& s) { s.valueKey[3] = '\t'; })},
        {"value IV with a letter", with([](SecretsFileText& s) { s.valueIv = "1234567a"; })},
        {"value IV of 9 digits", with([](SecretsFileText& s) { s.valueIv = "123456789"; })},
        {"data key of 55 bytes", with([](SecretsFileText& s) { s.dataKey.pop_back(); })},
        {"wrapping key of 57 bytes", with([](SecretsFileText& s) { s.wrappingKeys[9] += 'x'; })},
        {"data key missing", "valuekey=" + DefaultValueKey() + "\nvalueiv=" + DefaultValueIv() + "\n"},
        {"no hex digit", SecretsFileText().Text() + "SS1=" + std::string(112, 'g') + "\n"},
        {"repeated name", SecretsFileText().Text() + "SS1=" + Hex(DefaultWrappingKey(1)) + "\n"},
        {"unknown name", SecretsFileText().Text() + "SS11=" + Hex(DefaultWrappingKey(1)) + "\n"},
        {"line without a name", SecretsFileText().Text() + "just text\n"},
    };
    for (const auto& entry : cases) {
        WriteSecretsFile(entry.text);
        BuiltinSecrets secrets;
        EXPECT_FALSE(LoadBuiltinSecrets(secrets)) << entry.what;
        // One bad entry spoils the rest: with wrappingKeys[9] a byte too long, key 1 is itself
        // well formed and still comes back empty.
        EXPECT_EQ(LoadKeyResource(1).GetDataLen(), 0u) << entry.what;
    }
    EXPECT_NE(LogText().find("The built-in secrets file 'C:\\etc\\vantor\\secrets.dat' is malformed"), std::string::npos)
        << LogText();
}

TEST_F(BuiltinSecretsFile, AFileOthersMayReadIsRefused)
{
    WriteSecretsFile(SecretsFileText().Text());
    // Group read access alone is enough for a refusal, though the text is valid.
    ASSERT_EQ(chmod(SecretsFile().c_str(), 0640), 0);
    BuiltinSecrets secrets;
    EXPECT_FALSE(LoadBuiltinSecrets(secrets));
    EXPECT_NE(LogText().find("Failed to read the built-in secrets from 'C:\\etc\\vantor\\secrets.dat'"),
              std::string::npos)
        << LogText();
    EXPECT_EQ(root.ReadFile("etc/vantor/secrets.dat"), SecretsFileText().Text()) << "left as it was";
}
