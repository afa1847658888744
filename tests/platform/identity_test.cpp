/*
 * Checks the Windows view of the machine's identity: computer name, network adapters, SIDs and
 * accounts. Names derive from the host name and SIDs from the machine id and the uid, so the tests
 * feed in fixed values where they can and otherwise compare with what gethostname or the password
 * database says. The adapter tests replace the source of the interface list, and the fixture takes
 * the replacement away again. The account tests write a machine id below a test root, which makes
 * the expected SIDs computable.
 */
#include "platform/base/last_error.h"
#include "platform/identity/identity.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pwd.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Cuts each wide character down to a char, which is exact for ASCII only. That is enough for SIDs
// and messages, but the comparison of the current user's name relies on it too.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

TEST(ComputerName, HostNamesBecomeNetBiosNames)
{
    // The name is the first label in upper case, with unfit characters turned into "-" and the
    // result cut to 15 characters. So "bad:name*with?marks" gets three dashes and ends after the
    // first letter of "marks", while the name of exactly 15 characters stays whole. An empty first
    // label gives an empty name.
    const struct {
        const char* hostName;
        const wchar_t* computerName;
    } cases[] = {
        {"vm", L"VM"},
        {"build-server.example.com", L"BUILD-SERVER"},
        {"MixedCase01", L"MIXEDCASE01"},
        {"a-very-long-host-name-indeed", L"A-VERY-LONG-HOS"},
        {"first.label.only", L"FIRST"},
        {"fifteen-chars15", L"FIFTEEN-CHARS15"},
        {"under_score", L"UNDER_SCORE"},
        {"bad:name*with?marks", L"BAD-NAME-WITH-M"},
        {"sp ace", L"SP-ACE"},
        {"caf\xc3\xa9", L"CAF-"},          // one "-" per character, not per byte
        {"\xff\xfe", L"--"},               // bytes that are not UTF-8
        {".leading-dot", L""},
        {"", L""},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ComputerNameFromHostName(test.hostName), test.computerName) << test.hostName;
}

TEST(ComputerName, FollowsTheBufferRules)
{
    char hostName[256] = {};
    // The last byte of the zeroed array is kept out of the call, so the name is terminated even if
    // it had to be cut.
    ASSERT_EQ(gethostname(hostName, sizeof hostName - 1), 0);
    const std::wstring expected = ComputerNameFromHostName(hostName);
    if (expected.empty())
        GTEST_SKIP() << "this host's name has no usable first label";

    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    // On success the size counts the name without its terminator, but on failure it is the room
    // needed with it. For "VM" that is 2 after success and 3 after a call with room for 2.
    EXPECT_EQ(std::wstring(buffer, size), expected);
    EXPECT_EQ(buffer[size], L'\0');

    // Room for the name but not its terminator.
    size = static_cast<DWORD>(expected.size());
    EXPECT_FALSE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, expected.size() + 1);
}

// Replaces the system's interfaces for one test.
class Adapters : public ::testing::Test {
protected:
    // Runs even when an assertion ended the test early, so a made-up interface list cannot reach
    // the next test.
    ~Adapters() override { SetNetworkInterfaceSource({}); }

    void UseInterfaces(std::vector<NetworkInterface> interfaces)
    {
        // The source keeps its own copy of the list, as it is called after this method has
        // returned.
        SetNetworkInterfaceSource([interfaces] { return interfaces; });
    }

    // Names of the adapters GetAdaptersInfo lists, in its order.
    static std::vector<std::string> ListedNames()
    {
        // The first call has no buffer and only asks for the size. With no adapter to list it
        // reports ERROR_NO_DATA instead of a size, so that case returns before the buffer is made.
        DWORD size = 0;
        const DWORD sizing = GetAdaptersInfo(nullptr, &size);
        if (sizing == ERROR_NO_DATA)
            return {};
        EXPECT_EQ(sizing, ERROR_BUFFER_OVERFLOW);
        std::vector<IP_ADAPTER_INFO> buffer(size / sizeof(IP_ADAPTER_INFO));
        EXPECT_EQ(GetAdaptersInfo(buffer.data(), &size), ERROR_SUCCESS);
        std::vector<std::string> names;
        for (const IP_ADAPTER_INFO* adapter = buffer.data(); adapter; adapter = adapter->Next)
            names.push_back(adapter->AdapterName);
        return names;
    }
};

// Several names are near misses: "br-5e1f00aa" is virtual but "br0" is not, and "lo" is but
// "lower" is not. Matching on the bare prefixes "br" or "lo" would therefore fail.
TEST(AdapterNames, VirtualInterfacesAreRecognised)
{
    for (const char* name : {"lo", "veth1a2b3c", "docker0", "br-5e1f00aa", "virbr0", "tun0", "tap3", "ifb0", "vnet7"})
        EXPECT_TRUE(IsVirtualInterfaceName(name)) << name;
    for (const char* name : {"eth0", "enp3s0", "wlp2s0", "eno1", "br0", "lower", "bond0"})
        EXPECT_FALSE(IsVirtualInterfaceName(name)) << name;
}

TEST_F(Adapters, OnlyPhysicalAdaptersAreListedInNameOrder)
{
    const std::vector<BYTE> mac = {0x02, 0xfc, 0, 0, 0, 1};
    UseInterfaces({
        {"wlp2s0", false, false, {0x3c, 0x22, 0xfb, 0x10, 0x20, 0x30}},
        {"lo", true, true, {0, 0, 0, 0, 0, 0}},
        {"docker0", false, true, {0x02, 0x42, 0xac, 0x11, 0, 2}},
        {"veth9", false, false, mac},                      // by name alone
        {"ifb0", false, true, {0x56, 0xfc, 0xea, 0x38, 0xae, 0x7e}},
        {"custom-virtual", false, true, mac},              // by the kernel's mark alone
        {"eth1", false, false, {0, 0, 0, 0, 0, 0}},        // no real address
        {"wwan0", false, false, {}},                       // no address at all
        {"ib0", false, false, std::vector<BYTE>(20, 1)},   // longer than an adapter holds
        {"enp3s0", false, false, mac},
    });
    // The two that remain were given in the opposite order, so this checks the sorting as well as
    // the filter.
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"enp3s0", "wlp2s0"}));

    DWORD size = 0;
    ASSERT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_BUFFER_OVERFLOW);
    std::vector<IP_ADAPTER_INFO> buffer(size / sizeof(IP_ADAPTER_INFO));
    ASSERT_EQ(GetAdaptersInfo(buffer.data(), &size), ERROR_SUCCESS);
    // By name order the first entry is enp3s0, the listed adapter that was given this address.
    EXPECT_EQ(std::vector<BYTE>(buffer[0].Address, buffer[0].Address + buffer[0].AddressLength), mac);
}

TEST_F(Adapters, NoAdapterAndSmallBuffers)
{
    UseInterfaces({{"lo", true, true, {0, 0, 0, 0, 0, 0}}});
    DWORD size = 0;
    EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_NO_DATA);

    UseInterfaces({{"eth0", false, false, {1, 2, 3, 4, 5, 6}}, {"eth1", false, false, {1, 2, 3, 4, 5, 7}}});
    IP_ADAPTER_INFO one{};
    // There is room for one of the two adapters. The call must fail and report the size for both,
    // not fill in the first and succeed.
    size = sizeof one;
    EXPECT_EQ(GetAdaptersInfo(&one, &size), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, 2 * sizeof(IP_ADAPTER_INFO));
    EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Adapters, ThisMachineListsNoVirtualInterface)
{
    for (const std::string& name : ListedNames())
        EXPECT_FALSE(IsVirtualInterfaceName(name)) << name;
}

TEST(Sids, StringsConvertToTheBinaryForm)
{
    // The authority fills six bytes with the highest first, while each sub-authority takes four
    // with the lowest first, so 256 becomes 0, 1, 0, 0.
    SidBytes sid;
    ASSERT_TRUE(ConvertStringSidToSid(L"S-1-5-21-1-256-4294967295", sid));
    const SidBytes expected = {1, 4, 0, 0, 0, 0, 0, 5,      // revision, count, authority
                               21, 0, 0, 0, 1, 0, 0, 0,     // sub-authorities, little-endian
                               0, 1, 0, 0, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(sid, expected);
    ASSERT_TRUE(ConvertStringSidToSid(L"s-1-5-18", sid));
    EXPECT_EQ(sid, (SidBytes{1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}));

    // Some of these miss by one step: 4294967296 is the first value that does not fit 32 bits, and
    // the last string has 16 sub-authorities where a SID allows 15.
    for (const wchar_t* bad : {L"", L"S-1", L"S-2-5-18", L"S-1-5-", L"S-1-5--18", L"S-1-5-4294967296", L"X-1-5-18",
                               L"S-1-5-18 ", L"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(ConvertStringSidToSid(bad, sid)) << Narrow(bad);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_SID) << Narrow(bad);
    }
}

TEST(Sids, MachineSidIsStableAndWellFormed)
{
    const std::wstring sid = MachineSidFromMachineId("3d1219c7c4c5404aaa1f6d2a48adfda4");
    EXPECT_EQ(MachineSidFromMachineId("3d1219c7c4c5404aaa1f6d2a48adfda4"), sid);
    EXPECT_NE(MachineSidFromMachineId("3d1219c7c4c5404aaa1f6d2a48adfda5"), sid);
    EXPECT_TRUE(std::regex_match(Narrow(sid), std::regex(R"(S-1-5-21-\d+-\d+-\d+)"))) << Narrow(sid);
    SidBytes bytes;
    EXPECT_TRUE(ConvertStringSidToSid(sid, bytes));
    // Eight bytes of revision, count and authority come before four sub-authorities of four bytes
    // each: 21 and the three derived numbers.
    EXPECT_EQ(bytes.size(), 8u + 4 * 4);
}

TEST(Sids, AccountDomainComesFromTheMachinesId)
{
    std::wstring realMachine;
    {
        // This root has no machine id, so the answer is the fallback that the malformed id further
        // down must lead to as well. The inner scope ends this root before the next one is made.
        TestRoot withoutId;
        realMachine = GetAccountDomainSid();
    }
    TestRoot root;
    // The capitals and the line break must make no difference: the SID equals that of the same id
    // in lower case.
    root.WriteFile("etc/machine-id", "0123456789ABCDEF0123456789abcdef\n");
    EXPECT_EQ(GetAccountDomainSid(), MachineSidFromMachineId("0123456789abcdef0123456789abcdef"));

    // A malformed id below the root gives way to the real machine's.
    root.WriteFile("etc/machine-id", "uninitialized\n");
    EXPECT_EQ(GetAccountDomainSid(), realMachine);
}

// Uses the test root's machine id so that the SIDs are known.
class Accounts : public ::testing::Test {
protected:
    Accounts() { root.WriteFile("etc/machine-id", "00112233445566778899aabbccddeeff\n"); }

    const std::wstring machine = MachineSidFromMachineId("00112233445566778899aabbccddeeff");
    TestRoot root;
};

TEST_F(Accounts, UidsAndSidsMapBothWays)
{
    // Every uid but 0 becomes the machine's SID with uid + 1000 at its end, so 65534 gives 66534.
    // Uid 0 is the local system instead. For uid -1 the sum 4294967295 + 1000 wraps at 32 bits to
    // 999.
    const struct {
        uid_t uid;
        std::wstring sid;
    } cases[] = {
        {0, L"S-1-5-18"},
        {1, machine + L"-1001"},
        {1000, machine + L"-2000"},
        {65534, machine + L"-66534"},
        {uid_t(-1), machine + L"-999"}, // wraps below 1000, where no other uid lands
    };
    for (const auto& test : cases) {
        EXPECT_EQ(GetUserSid(test.uid), test.sid) << test.uid;
        // A start value that no case expects shows that the call really filled it in.
        uid_t uid = 12345;
        EXPECT_TRUE(GetSidUser(test.sid, uid)) << Narrow(test.sid);
        EXPECT_EQ(uid, test.uid);
    }

    // The ending 1000 would stand for uid 0, which already has the local system's SID, so it maps
    // to nobody. This keeps the mapping one to one.
    const std::wstring foreigners[] = {machine + L"-1000", L"S-1-5-19", L"S-1-5-21-1-2-3-1001", machine,
                                       machine + L"-1001-1"};
    for (const std::wstring& foreign : foreigners) {
        uid_t uid = 0;
        EXPECT_FALSE(GetSidUser(foreign, uid)) << Narrow(foreign);
        EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED) << Narrow(foreign);
    }
    uid_t uid = 0;
    EXPECT_FALSE(GetSidUser(L"not a sid", uid));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
}

TEST_F(Accounts, RootIsLocalSystem)
{
    std::wstring name;
    std::wstring domain;
    ASSERT_TRUE(LookupAccountSid(LocalSystemSid, name, domain));
    EXPECT_EQ(name, L"root");
    EXPECT_EQ(domain, L"NT AUTHORITY");
    std::wstring sid;
    ASSERT_TRUE(LookupAccountName(L"root", sid));
    EXPECT_EQ(sid, LocalSystemSid);
}

TEST_F(Accounts, OtherAccountsBelongToTheComputer)
{
    const passwd* account = getpwuid(65534);
    if (!account)
        GTEST_SKIP() << "no account with uid 65534";
    // The name is copied at once, because getpwuid may reuse its storage when the lookups below
    // search the password database again.
    const std::wstring accountName(account->pw_name, account->pw_name + std::strlen(account->pw_name));

    std::wstring sid;
    ASSERT_TRUE(LookupAccountName(accountName, sid));
    EXPECT_EQ(sid, machine + L"-66534");
    std::wstring name;
    std::wstring domain;
    ASSERT_TRUE(LookupAccountSid(sid, name, domain));
    EXPECT_EQ(name, accountName);
    wchar_t computerName[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(computerName, &size));
    EXPECT_EQ(domain, std::wstring(computerName, size));

    EXPECT_FALSE(LookupAccountName(L"no-such-account-here", sid));
    EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
    // A uid that the password database does not know.
    EXPECT_FALSE(LookupAccountSid(machine + L"-4000000000", name, domain));
    // The SID is well formed and has the machine's prefix; its ending stands for uid 3999999000.
    // The error is therefore that no account matches, not that the SID is invalid.
    EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
}

TEST_F(Accounts, CurrentUserIsTheEffectiveUser)
{
    EXPECT_EQ(GetCurrentUserSid(), GetUserSid(geteuid()));
    std::wstring name;
    ASSERT_TRUE(GetCurrentUserName(name));
    // The account is fetched after GetCurrentUserName, so a lookup made there cannot overwrite the
    // record this pointer refers to.
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(Narrow(name), account->pw_name);
}

} // namespace
