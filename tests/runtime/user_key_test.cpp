// The expected key schedules are made with the deprecated low-level calls,
// as the code under test makes them.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "runtime/settings/settings_section.h"
#include "runtime/settings/user_key.h"
#include "tests/runtime/secrets_fixture.h"

#include <cstring>
#include <unistd.h>

namespace {

using UserKey = SecretsTest;

// A key wrapped as the servers hand it out.
std::string Wrap(const std::string& key, const std::string& wrappingKey, const std::string& iv = "IV-bytes")
{
    // The layout is an 8-byte IV, the 20-byte SHA-1 of the plain key, then the ciphertext from
    // byte 28 on. The digest is what lets the reader tell a right wrapping key from a wrong one.
    return iv + Sha1(key) + BlowfishCbc(wrappingKey, iv, key);
}

// A schedule does not give its key back, so the expected one is built from the key and the two are
// compared as memory. The key's length enters the schedule too, so it has to match as well.
bool SameSchedule(const BF_KEY& schedule, const std::string& key)
{
    BF_KEY expected;
    BF_set_key(&expected, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
    return std::memcmp(&schedule, &expected, sizeof expected) == 0;
}

} // namespace

// Keys are taken as 16-bit words, low byte first. Word i is added to position i mod 56, and the
// first 28 positions make the 56-byte result. Up to 113 bytes there is no word 56, so nothing is
// added and the key is simply cut; from 114 bytes on the sums appear.
TEST(FoldUserKey, CutsOrFoldsToFiftySixBytes)
{
    std::string sums114 = Counting(56);
    // Word 0 (0x0100) plus word 56 (bytes 112 and 113: 0x7170); no other
    // position has a second word.
    sums114[0] = '\x70';
    // 0x0100 + 0x7170 = 0x7270, stored low byte first as 70 72.
    sums114[1] = '\x72';
    // 114 words of 0xFFFF: positions 0 and 1 have three words (0, 56, 112),
    // the others two; the sums wrap at 16 bits.
    std::string sumsOfOnes = "\xFD\xFF\xFD\xFF";
    // Three words of 0xFFFF add up to 0x2FFFD, kept as 0xFFFD; two add up to 0x1FFFE, kept as
    // 0xFFFE. The loop fills positions 2 to 27, which completes the 56 bytes.
    for (int i = 2; i < 28; ++i)
        sumsOfOnes += "\xFE\xFF";
    const struct {
        std::string key;
        std::string folded;
    } cases[] = {
        {"", ""},
        {Counting(20), Counting(20)},
        {Counting(56), Counting(56)},
        {Counting(100), Counting(56)},
        {Counting(113), Counting(56)},
        {Counting(114), sums114},
        {std::string(228, '\xFF'), sumsOfOnes},
        {std::string(229, '\xFF'), sumsOfOnes}, // a last odd byte takes no part
    };
    for (const auto& entry : cases)
        EXPECT_EQ(Hex(BytesOf(FoldUserKey(BufferOf(entry.key)))), Hex(entry.folded)) << entry.key.size();
}

TEST_F(UserKey, AKeyWrappedWithAnyWrappingKeyIsFound)
{
    // Longer than 56 bytes on purpose: unwrapping returns the key whole, and cutting it is left to
    // the user key functions.
    const std::string key = Counting(100, 7);
    // The call is not told which wrapping key was used, so it has to find the one whose result
    // matches the digest.
    for (int n : {1, 3, 10}) {
        ByteBuffer plaintext;
        ASSERT_TRUE(DecryptWithResourceKeys(BufferOf(Wrap(key, DefaultWrappingKey(n))), plaintext)) << n;
        EXPECT_EQ(BytesOf(plaintext), key);
    }
    // Only the first 16 bytes of a wrapping key take part.
    const std::string sameHead = DefaultWrappingKey(3).substr(0, 16) + std::string(40, 'z');
    ByteBuffer plaintext;
    EXPECT_TRUE(DecryptWithResourceKeys(BufferOf(Wrap(key, sameHead)), plaintext));
}

TEST_F(UserKey, WrappedKeysThatDoNotVerifyAreRejected)
{
    const std::string key = Counting(56);
    std::string alteredDigest = Wrap(key, DefaultWrappingKey(3));
    // Byte 8 is the first byte of the digest, just after the IV.
    alteredDigest[8] ^= 0x01;
    // The last row keeps the 28 bytes in front and a single 8-byte cipher block, so what it
    // deciphers to cannot match the digest of the 56-byte key.
    const struct {
        const char* what;
        std::string wrapped;
    } cases[] = {
        // Deciphering nothing would give the empty key, whose digest this is.
        {"exactly 28 bytes", "IV-bytes" + Sha1("")},
        {"shorter", "IV-bytes"},
        {"unknown wrapping key", Wrap(key, std::string(56, 'u'))},
        {"altered digest", alteredDigest},
        {"cut inside the key", Wrap(key, DefaultWrappingKey(3)).substr(0, 28 + 8)},
    };
    for (const auto& entry : cases) {
        // Filled beforehand to show that a failed call leaves the caller's buffer alone.
        ByteBuffer plaintext = BufferOf("untouched");
        EXPECT_FALSE(DecryptWithResourceKeys(BufferOf(entry.wrapped), plaintext)) << entry.what;
        EXPECT_EQ(BytesOf(plaintext), "untouched") << entry.what;
    }

    ByteBuffer plaintext;
    const std::string wrapped = Wrap(key, DefaultWrappingKey(3));
    EXPECT_TRUE(DecryptWithResourceKey(BufferOf(wrapped), BufferOf(DefaultWrappingKey(3)), plaintext));
    // The length is checked on its own: 55 bytes are refused although the 16 that take part are
    // all there.
    EXPECT_FALSE(DecryptWithResourceKey(BufferOf(wrapped), BufferOf(DefaultWrappingKey(3).substr(0, 55)), plaintext))
        << "a wrapping key must have 56 bytes";
}

TEST_F(UserKey, AReplacedWrappingKeyIsUsed)
{
    SecretsFileText secrets;
    // Index 2 is the place of DefaultWrappingKey(3): the array counts from 0, the function from 1.
    secrets.wrappingKeys[2] = std::string(56, '\x5A');
    WriteSecretsFile(secrets.Text());
    const std::string key = Counting(56);
    ByteBuffer plaintext;
    EXPECT_TRUE(DecryptWithResourceKeys(BufferOf(Wrap(key, secrets.wrappingKeys[2])), plaintext));
    EXPECT_FALSE(DecryptWithResourceKeys(BufferOf(Wrap(key, DefaultWrappingKey(3))), plaintext));
}

TEST_F(UserKey, AtMostFiftySixBytesAreStoredForTheAccount)
{
    // Both outputs may be null, in which case the call just tells whether there is a key.
    EXPECT_FALSE(GetUserKey(nullptr, nullptr));
    // 70 bytes are below the 114 where folding begins, so the first 56 are what must come back.
    ASSERT_TRUE(SetUserKey(BufferOf(Counting(70))));
    const std::string stored = Stored(L"userinfo", L"userkey");
    // Has to stop the test when it fails, because the next check reads byte 5.
    ASSERT_GT(stored.size(), 5u);
    EXPECT_EQ(stored[5], 0) << "sealed for the account";

    BF_KEY schedule;
    ByteBuffer key;
    ASSERT_TRUE(GetUserKey(&schedule, &key));
    EXPECT_EQ(BytesOf(key), Counting(56));
    EXPECT_TRUE(SameSchedule(schedule, Counting(56)));

    ASSERT_TRUE(SetUserKey(BufferOf(Counting(20))));
    ASSERT_TRUE(GetUserKey(&schedule, nullptr));
    EXPECT_TRUE(SameSchedule(schedule, Counting(20))) << "a shorter key enters the schedule with its length";
}

TEST_F(UserKey, FingerprintIsTheSha1OfTheStoredKey)
{
    EXPECT_EQ(GetUserKeyFingerprint(), L"");
    const std::string key = Counting(56, 0x80);
    ASSERT_TRUE(SetUserKey(BufferOf(key)));
    EXPECT_EQ(GetUserKeyFingerprint(), wxString(Hex(Sha1(key))));
    // An empty name stands for the usual value, userkey.
    DeleteUserKey(L"");
    EXPECT_EQ(GetUserKeyFingerprint(), L"");
}

TEST_F(UserKey, OtherValueNamesAndDeletion)
{
    ASSERT_TRUE(SetUserKey(BufferOf(Counting(56))));
    // Written through the section and not through SetUserKey, so all 60 bytes are stored. The cut
    // to 56 then has to happen in ReadUserKey.
    ASSERT_TRUE(SettingsSection(L"userinfo", false).SetProtectedBinary(BufferOf(Counting(60, 9)), L"newkey"));
    ByteBuffer key;
    ASSERT_TRUE(ReadUserKey(L"newkey", nullptr, &key));
    EXPECT_EQ(BytesOf(key), Counting(56, 9));
    ASSERT_TRUE(ReadUserKey(L"", nullptr, &key));
    EXPECT_EQ(BytesOf(key), Counting(56));

    DeleteUserKey(L"newkey");
    EXPECT_FALSE(ReadUserKey(L"newkey", nullptr, nullptr));
    // Deleting one named value must leave the account's usual key in place.
    EXPECT_TRUE(GetUserKey(nullptr, nullptr));
    DeleteUserKey(L"");
    EXPECT_FALSE(GetUserKey(nullptr, nullptr));
    EXPECT_EQ(Stored(L"userinfo", L"userkey"), "<absent>");
}

TEST_F(UserKey, AKeyThatReadsBackEmptyCountsAsMissing)
{
    ASSERT_TRUE(SetUserKey(BufferOf(Counting(56))));
    // Without the account's data-protection key the value cannot be unsealed.
    ASSERT_EQ(unlink(root.Posix("var/lib/windows/protect/users/" + std::to_string(geteuid()) + "/user.key").c_str()), 0);
    // The value still exists but yields no bytes. Reading must report that as a missing key
    // instead of handing out an empty one, and must not touch the buffer.
    ByteBuffer key = BufferOf("untouched");
    EXPECT_FALSE(GetUserKey(nullptr, &key));
    EXPECT_EQ(BytesOf(key), "untouched");
    EXPECT_EQ(GetUserKeyFingerprint(), L"");
    EXPECT_NE(Stored(L"userinfo", L"userkey"), "<absent>") << "the value itself stays";
}

TEST_F(UserKey, DefaultBlowfishKeyIsTheSecretsFilesDataKey)
{
    BF_KEY schedule;
    ASSERT_TRUE(SetDefaultBlowfishKey(&schedule));
    EXPECT_TRUE(SameSchedule(schedule, SecretsFileText().dataKey));

    // The new file takes effect on the next call, with no reload step in between.
    SecretsFileText replaced;
    replaced.dataKey = Counting(56, 0x20);
    WriteSecretsFile(replaced.Text());
    ASSERT_TRUE(SetDefaultBlowfishKey(&schedule));
    EXPECT_TRUE(SameSchedule(schedule, replaced.dataKey));

    WriteSecretsFile("garbage\n");
    // An unreadable secrets file is a failure; the key from the file before it must not be used
    // again.
    EXPECT_FALSE(SetDefaultBlowfishKey(&schedule));
}
