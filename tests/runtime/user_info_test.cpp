/*
 * Checks the stored user settings and the machine id derived from the computer name, the account
 * domain and the network adapters. Values go in through setters or straight into the registry, and
 * are then compared through the getters and in their stored form. Identity results are kept by the
 * process once computed, so a test that changes the machine has to clear them before it reads
 * again. A machine id found in the registry wins over a computed one, which is why several tests
 * delete or replace that value first.
 */
#include "platform/identity/identity.h"
#include "runtime/settings/settings_section.h"
#include "runtime/settings/user_info.h"
#include "runtime/text/hex.h"
#include "runtime/text/sha1_hex.h"
#include "tests/runtime/machine_fixture.h"

#include <string>
#include <vector>

namespace {

// The two addresses differ, so a hash over both shows in which order they were joined.
const std::vector<BYTE> firstMac = {0x3c, 0x22, 0xfb, 0x10, 0x20, 0x30};
const std::vector<BYTE> secondMac = {0x02, 0xfc, 0x00, 0x00, 0x00, 0x01};

// Appends by length, so text with embedded zero bytes is kept whole.
ByteBuffer Bytes(const std::string& text)
{
    ByteBuffer bytes;
    bytes.AppendData(text.data(), text.size());
    return bytes;
}

std::string AsString(const ByteBuffer& bytes)
{
    return std::string(static_cast<const char*>(bytes.GetData()), bytes.GetDataLen());
}

// A machine of its own with a known machine id and adapters, and none of
// the values that the process keeps once computed.
class UserInfoTest : public MachineTest {
protected:
    // The base class comes first because it provides the root that the next steps write to. The
    // kept values are dropped last, so that nothing computed before the machine id and adapters
    // were in place reaches the test.
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        root.WriteFile("etc/machine-id", "00112233445566778899aabbccddeeff\n");
        UseAdapters({{"eth0", false, false, firstMac}});
        ForgetProcessValues();
    }

    // Undoes SetUp from the end: kept values, then the adapter source, then the machine. The next
    // test thus starts without this one's identity.
    void TearDown() override
    {
        ForgetProcessValues();
        SetNetworkInterfaceSource({});
        MachineTest::TearDown();
    }

    // What a new process would start with.
    static void ForgetProcessValues()
    {
        // Drops what the process holds and leaves the registry as it is. The tests of the stored
        // machine id depend on that difference.
        DeleteSettingsSections();
        ClearCachedMachineIdentity();
    }

    // The source holds its own copy of the list, so callers may pass a temporary. Results already
    // computed from earlier adapters stay until ClearCachedMachineIdentity() is called.
    static void UseAdapters(std::vector<NetworkInterface> interfaces)
    {
        SetNetworkInterfaceSource([interfaces] { return interfaces; });
    }

    // The key above the section subkeys; MachineId is a value directly in it.
    static wxRegKey MachineRoot() { return wxRegKey(GetSettingsRegistryPath()); }
};

TEST_F(UserInfoTest, SectionsExistAfterStartUp)
{
    InitUserInfoSettings();
    InitCacheSettings();
    // Each section must exist twice, below the machine's settings key and below the user's.
    for (const wchar_t* section : {L"userinfo", L"state", L"cache"}) {
        EXPECT_TRUE(wxRegKey(GetSettingsRegistryPath() + L"\\" + section).Exists()) << section;
        EXPECT_TRUE(wxRegKey(GetUserSettingsRegistryPath() + L"\\" + section).Exists()) << section;
    }
}

TEST_F(UserInfoTest, UserNameIsProtectedAndReadInLowerCase)
{
    EXPECT_EQ(GetUsername(), L"");
    ASSERT_TRUE(SetUsername(L"AdminUser"));
    EXPECT_EQ(GetUsername(), L"adminuser");

    wxRegKey state(GetSettingsRegistryPath() + L"\\state");
    // The protected form is binary, so a string type here would mean that the name went in as
    // plain text.
    EXPECT_EQ(state.GetValueType(L"username"), wxRegKey::Type_Binary);
    wxMemoryBuffer stored;
    ASSERT_TRUE(state.QueryValue(L"username", stored));
    EXPECT_EQ(AsString(stored).find("AdminUser"), std::string::npos) << "stored in plain form";
}

TEST_F(UserInfoTest, QualifiedUserNameCarriesThePartner)
{
    ASSERT_TRUE(SetUsername(L"AdminUser"));
    // The build's branding module names partner 0 (data resource 53/6000).
    EXPECT_EQ(GetPartnerId(), 0);
    EXPECT_EQ(GetQualifiedUsername(), L"0 adminuser");

    // -1 stands for no partner and adds no prefix, while another negative id such as -7 is written
    // out like any number. QualifyUsername keeps the case of the name it is given; the stored name
    // comes back in lower case.
    const struct {
        int partnerId;
        const wchar_t* qualified;
        const wchar_t* typedQualified;
    } cases[] = {
        {-1, L"adminuser", L"Typed"},
        {42, L"42 adminuser", L"42 Typed"},
        {-7, L"-7 adminuser", L"-7 Typed"},
    };
    for (const auto& test : cases) {
        ASSERT_TRUE(SetPartnerId(test.partnerId));
        EXPECT_EQ(GetPartnerId(), test.partnerId);
        EXPECT_EQ(GetQualifiedUsername(), test.qualified) << test.partnerId;
        EXPECT_EQ(QualifyUsername(L"Typed"), test.typedQualified) << test.partnerId;
    }
}

TEST_F(UserInfoTest, EncryptionTypeReadsTheNumberAtTheStart)
{
    EXPECT_EQ(GetEncryptionType(), 2); // absent

    // Written the way an older program or the options import would.
    SettingsSection userInfo(L"userinfo", false);
    // Digits at the start count and the rest is dropped, so "12abc" gives 12. Text without a
    // leading number gives 0, but an empty value gives 2, the same as an absent one.
    const struct {
        const wchar_t* stored;
        int type;
    } cases[] = {
        {L"", 2},
        {L"1", 1},
        {L"0", 0},
        {L"2", 2},
        {L"abc", 0},
        {L"12abc", 12},
        {L"-1", -1},
    };
    for (const auto& test : cases) {
        ASSERT_TRUE(userInfo.SetProtectedString(L"encryption_type", test.stored));
        EXPECT_EQ(GetEncryptionType(), test.type) << wxString(test.stored);
    }

    ASSERT_TRUE(SetEncryptionType(1));
    EXPECT_EQ(GetEncryptionType(), 1);
    // The fallback text differs from any number, so a missing value could not be mistaken for the
    // one just written.
    EXPECT_EQ(userInfo.GetProtectedString(L"encryption_type", L"absent"), L"1");
}

TEST_F(UserInfoTest, SecretsRoundTripThroughTheUserInfoSection)
{
    EXPECT_EQ(GetPassword().GetDataLen(), 0u);
    EXPECT_EQ(GetProxyPassword(), L"");

    ASSERT_TRUE(SetPassword(L"p\u00e4ss"));
    // Text passwords are kept as UTF-8: the single character U+00E4 comes back as the two bytes C3
    // A4.
    EXPECT_EQ(AsString(GetPassword()), "p\xc3\xa4ss");
    // The explicit length of 8 is needed because the first byte is zero: three bytes, a space and
    // the four letters of "zero".
    const std::string binary("\0\x01\xff zero", 8);
    ASSERT_TRUE(SetPasswordBytes(Bytes(binary)));
    EXPECT_EQ(AsString(GetPassword()), binary);

    ASSERT_TRUE(SetProxyPassword(L"proxy secret"));
    EXPECT_EQ(GetProxyPassword(), L"proxy secret");

    // Another object over the same keys reads what this one wrote.
    SettingsSection userInfo(L"userinfo", false);
    EXPECT_EQ(AsString(userInfo.GetProtectedBinary(L"password", ByteBuffer())), binary);
    EXPECT_EQ(wxRegKey(GetSettingsRegistryPath() + L"\\userinfo").GetValueType(L"proxypass"), wxRegKey::Type_Binary);
}

TEST_F(UserInfoTest, DisplayNameDefaultsToTheComputerName)
{
    const wxString computerName = GetCachedComputerName();
    EXPECT_FALSE(computerName.empty());
    EXPECT_EQ(GetUserDisplayName(), computerName);
    ASSERT_TRUE(SetUserDisplayName(L"Ann's laptop"));
    EXPECT_EQ(GetUserDisplayName(), L"Ann's laptop");
}

TEST_F(UserInfoTest, QuotaAndBandwidthAreDecimalText)
{
    EXPECT_EQ(GetBandwidth(), 1048576);
    ASSERT_TRUE(SetBandwidth(2000000));
    EXPECT_EQ(GetBandwidth(), 2000000);
    // 5 * 2^30, which does not fit in 32 bits.
    ASSERT_TRUE(SetQuota(5368709120LL));
    ASSERT_TRUE(SetQuotaUsed(-1));

    wxRegKey cache(GetSettingsRegistryPath() + L"\\cache");
    const struct {
        const wchar_t* name;
        const wchar_t* text;
    } stored[] = {{L"bandwidth", L"2000000"}, {L"quota", L"5368709120"}, {L"quotaused", L"-1"}};
    for (const auto& value : stored) {
        wxString text;
        EXPECT_TRUE(cache.QueryValue(value.name, text)) << value.name;
        EXPECT_EQ(text, value.text);
    }

    // Text that is no number falls back to the default bandwidth. The encryption type behaves
    // differently: there "abc" reads as 0.
    ASSERT_TRUE(cache.SetValue(L"bandwidth", L"fast"));
    EXPECT_EQ(GetBandwidth(), 1048576);
}

TEST_F(UserInfoTest, DomainAndAdapterHashes)
{
    // The expected hash is taken over the binary SID, not its text. The id is passed here without
    // the line end that the file has.
    SidBytes sid;
    ASSERT_TRUE(ConvertStringSidToSid(MachineSidFromMachineId("00112233445566778899aabbccddeeff"), sid));
    ByteBuffer sidBytes;
    sidBytes.AppendData(sid.data(), sid.size());
    EXPECT_EQ(GetAccountDomainSidHash(), ComputeSha1Hex(sidBytes));

    // The adapters are listed out of name order to show that the hash sorts them. docker0's
    // address must stay out of it; its second flag is what sets it apart from the other two.
    UseAdapters({{"eth1", false, false, secondMac}, {"docker0", false, true, {2, 0x42, 0, 0, 0, 1}},
                 {"eth0", false, false, firstMac}});
    ClearCachedMachineIdentity();
    // In name order: eth0's address, then eth1's.
    const std::string addresses = std::string(firstMac.begin(), firstMac.end()) +
                                  std::string(secondMac.begin(), secondMac.end());
    EXPECT_EQ(GetAdapterAddressHash(), ComputeSha1Hex(Bytes(addresses)));

    UseAdapters({{"lo", true, true, {0, 0, 0, 0, 0, 0}}});
    ClearCachedMachineIdentity();
    // The SHA-1 of empty input: lo contributes nothing, not even its six zero bytes.
    EXPECT_EQ(GetAdapterAddressHash(), L"da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST_F(UserInfoTest, ComputedMachineIdIsStoredAndSurvivesIdentityChanges)
{
    const wxString id = GetMachineId();
    // 20 digest bytes written as two hex digits each.
    ASSERT_EQ(id.length(), 40u);
    EXPECT_TRUE(id.find_first_not_of(L"0123456789abcdef") == wxString::npos) << id;

    // The SHA-1 of the computer name, then the 20 bytes of each hash.
    std::string input = GetCachedComputerName().ToStdString();
    // The order is part of the id, so swapping the two hashes would change it. With a computer
    // name of 4 characters the input has 4 + 20 + 20 = 44 bytes.
    for (const wxString& hash : {GetAccountDomainSidHash(), GetAdapterAddressHash()}) {
        std::uint8_t digest[20];
        ASSERT_TRUE(DecodeHexDigest(hash.wc_str(), digest));
        input.append(reinterpret_cast<const char*>(digest), sizeof digest);
    }
    EXPECT_EQ(id, ComputeSha1Hex(Bytes(input)));

    // The registry holds the 20 raw bytes, while callers get their hex form.
    wxMemoryBuffer stored;
    ASSERT_TRUE(MachineRoot().QueryValue(L"MachineId", stored));
    EXPECT_EQ(EncodeHex(stored.GetDataLen(), stored.GetData()), id);

    // A new process on a machine whose adapters and machine id changed.
    ForgetProcessValues();
    UseAdapters({{"enp5s0", false, false, secondMac}});
    root.WriteFile("etc/machine-id", "ffeeddccbbaa99887766554433221100\n");
    EXPECT_EQ(GetMachineId(), id);

    // Only the stored value kept it: computed afresh, the id differs.
    ASSERT_TRUE(MachineRoot().DeleteValue(L"MachineId"));
    // Deleting the value is not enough, since the process would go on with the id it has already
    // read.
    ForgetProcessValues();
    EXPECT_NE(GetMachineId(), id);
}

// With the stored value gone and the machine unchanged, the second id must come from a fresh
// computation, so nothing random or process-specific may enter it.
TEST_F(UserInfoTest, SameMachineComputesTheSameIdInEveryProcess)
{
    const wxString first = GetMachineId();
    ASSERT_TRUE(MachineRoot().DeleteValue(L"MachineId"));
    ForgetProcessValues();
    EXPECT_EQ(GetMachineId(), first);
}

TEST_F(UserInfoTest, StoredMachineIdIsUsedAsItsHex)
{
    wxRegKey machineRoot = MachineRoot();
    // The 20-byte value needs its explicit length because it contains a zero byte. The two-byte
    // value shows that the length of a stored id is not checked.
    const struct {
        std::string stored;
        const wchar_t* id;
    } cases[] = {
        {std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb", 20),
         L"0123456789abcdef00112233445566778899aabb"},
        {"\xde\xad", L"dead"}, // kept as stored: the servers know the machine by it
    };
    for (const auto& test : cases) {
        ASSERT_TRUE(machineRoot.SetValue(L"MachineId", Bytes(test.stored)));
        ForgetProcessValues();
        EXPECT_EQ(GetMachineId(), test.id);
    }

    // An empty stored value is ignored: the id is computed and stored.
    ASSERT_TRUE(machineRoot.SetValue(L"MachineId", ByteBuffer()));
    ForgetProcessValues();
    const wxString computed = GetMachineId();
    EXPECT_EQ(computed.length(), 40u);
    wxMemoryBuffer stored;
    ASSERT_TRUE(machineRoot.QueryValue(L"MachineId", stored));
    // The computed id has taken the place of the empty value, as 20 bytes for its 40 hex digits.
    EXPECT_EQ(stored.GetDataLen(), 20u);
}

TEST_F(UserInfoTest, ProcessKeepsItsMachineIdUntilItEnds)
{
    const wxString id = GetMachineId();
    // Another program replaces the stored id; this process goes on with its own.
    ASSERT_TRUE(MachineRoot().SetValue(L"MachineId", Bytes("\x01\x02")));
    // No ForgetProcessValues() here: the id must come from what the process kept, even though the
    // registry now says otherwise.
    EXPECT_EQ(GetMachineId(), id);
}

} // namespace
