/*
 * Checks how network shares are ordered, matched against paths, stored and connected. The first
 * tests work on sets held in memory. The later ones write user names to the registry through the
 * fixture, which also maps one share to a local folder, and then list, forget or connect shares.
 * User names and passwords lie in separate registry sections, and several tests depend on what
 * happens when only one of the two is present.
 */
#include "platform/drives/drive_map.h"
#include "runtime/shares/shares.h"
#include "tests/runtime/secrets_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Inserts the shares one by one in the order given, so of two that the set holds equal the first
// one stays.
NetworkShareSet SetOf(std::initializer_list<const wchar_t*> shares)
{
    NetworkShareSet set;
    for (const wchar_t* share : shares)
        set.insert(share);
    return set;
}

TEST(NetworkShareSet, OrdersIgnoringCaseWithPrefixesFirst)
{
    // Five shares go in and four come out: \\SRV\A and \\srv\a are equal when case is ignored, and
    // the spelling inserted first is kept. A share that is the start of another sorts before it,
    // so \\srv leads and A comes before "a b".
    const NetworkShareSet set = SetOf({L"\\\\srv\\b", L"\\\\SRV\\A", L"\\\\srv\\a", L"\\\\srv\\a b", L"\\\\srv"});
    const std::vector<wxString> order(set.begin(), set.end());
    EXPECT_EQ(order, (std::vector<wxString>{L"\\\\srv", L"\\\\SRV\\A", L"\\\\srv\\a b", L"\\\\srv\\b"}));
}

TEST(NetworkShareSet, PathsOnAShare)
{
    // A path is on a share when it starts with the share's whole name, in either case, and then
    // ends or goes on with a backslash. That is why \\srv\shares is not on \\srv\share. The
    // characters 2 and $ sort before the backslash, so \\srv\data2 stands between \\srv\data and
    // \\srv\data\x. A lookup that took only the nearest share before the path would miss the right
    // one.
    const struct {
        NetworkShareSet shares;
        const wchar_t* path;
        bool on;
    } cases[] = {
        {SetOf({L"\\\\srv\\share"}), L"\\\\srv\\share", true},
        {SetOf({L"\\\\srv\\share"}), L"\\\\SRV\\Share", true},
        {SetOf({L"\\\\srv\\share"}), L"\\\\srv\\share\\", true},
        {SetOf({L"\\\\srv\\share"}), L"\\\\srv\\share\\dir\\a.txt", true},
        {SetOf({L"\\\\srv\\share"}), L"\\\\Srv\\SHARE\\A.TXT", true},
        {SetOf({L"\\\\srv\\share"}), L"\\\\srv\\shares", false},
        {SetOf({L"\\\\srv\\share"}), L"\\\\srv\\shares\\a.txt", false},
        {SetOf({L"\\\\srv\\share"}), L"\\\\srv\\shar", false},
        {SetOf({L"\\\\srv\\share"}), L"\\\\srv", false},
        {SetOf({L"\\\\srv\\share"}), L"\\\\srv\\", false},
        {SetOf({L"\\\\srv\\share"}), L"C:\\share", false},
        {SetOf({}), L"\\\\srv\\share", false},
        // Shares that sort between a share and the paths on it.
        {SetOf({L"\\\\srv\\data", L"\\\\srv\\data2"}), L"\\\\srv\\data\\x", true},
        {SetOf({L"\\\\srv\\c", L"\\\\srv\\c$"}), L"\\\\srv\\c\\windows", true},
        {SetOf({L"\\\\srv\\c", L"\\\\srv\\c$"}), L"\\\\srv\\c$\\x", true},
        {SetOf({L"\\\\srv\\share\\"}), L"\\\\srv\\share\\a.txt", true},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(IsOnNetworkShare(entry.shares, entry.path), entry.on) << wxString(entry.path);
}

TEST(NetworkShareSet, SharesBelowAFolder)
{
    // Below is meant strictly: a share is not below itself. The folder's name must end where the
    // share has a backslash, so \\sr holds nothing of \\srv\share. In the last case the hyphen
    // sorts before the backslash, so the first share after \\srv is \\srv-old\a, which is not
    // below it. The search has to go on to \\srv\b.
    const struct {
        NetworkShareSet shares;
        const wchar_t* folder;
        bool below;
    } cases[] = {
        {SetOf({L"\\\\srv\\share"}), L"\\\\srv", true},
        {SetOf({L"\\\\srv\\share"}), L"\\\\srv\\", true},
        {SetOf({L"\\\\srv\\share"}), L"\\\\SRV", true},
        {SetOf({L"\\\\srv\\share"}), L"\\\\srw", false},
        {SetOf({L"\\\\srv\\share"}), L"\\\\sr", false},
        {SetOf({L"\\\\srv\\share"}), L"\\\\srv\\share", false},
        {SetOf({L"\\\\srv\\share"}), L"C:\\", false},
        {SetOf({}), L"\\\\srv", false},
        // A server whose name continues the folder's sorts first.
        {SetOf({L"\\\\srv-old\\a", L"\\\\srv\\b"}), L"\\\\srv", true},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(HasNetworkShareBelow(entry.folder, entry.shares), entry.below) << wxString(entry.folder);
}

TEST(NetworkShareSet, ContentsPatternOfAShare)
{
    // Pattern characters in a share's name are put in brackets so that they match themselves:
    // disk[1]? becomes disk[[]1][?]. The closing bracket needs none once its opening one is
    // quoted. A backslash already at the end is not doubled.
    const struct {
        const wchar_t* share;
        const wchar_t* pattern;
    } cases[] = {
        {L"\\\\srv\\share", L"\\\\srv\\share\\*"},
        {L"\\\\srv\\share\\", L"\\\\srv\\share\\*"},
        {L"\\\\srv\\disk[1]?", L"\\\\srv\\disk[[]1][?]\\*"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(MakeShareContentsPattern(entry.share), wxString(entry.pattern)) << wxString(entry.share);
}

// A machine with the service's sections, log and secrets, and a drive map
// that names the share \\srv\data.
class NetworkShares : public SecretsTest {
protected:
    void SetUp() override
    {
        SecretsTest::SetUp();
        root.WriteFile("shares/data/a.txt", "a");
        root.WriteFile("etc/drivemap", "\\\\srv\\data " + root.Posix("shares/data") + "\n");
        // The map must be read again after the file is written, or the share's new line would not
        // count.
        ReloadDriveMap();
    }

    // The user name is the data of a value that is named after the share.
    static void StoreUser(const wxString& share, const wxString& user)
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\network_user");
        ASSERT_TRUE(key.Create());
        ASSERT_TRUE(key.SetValue(share, user));
    }

    // Asks for the key first, so a section that was never written counts as holding nothing.
    static bool HasStored(const wxString& section, const wxString& share)
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\" + section);
        return key.Exists() && key.HasValue(share);
    }
};

TEST_F(NetworkShares, ListsTheSharesWithAStoredUserName)
{
    // The set starts with a share that is not stored, to show that listing replaces the contents
    // even when it returns false.
    NetworkShareSet shares = SetOf({L"\\\\left\\over"});
    {
        NetworkShareCredentials credentials;
        EXPECT_FALSE(ListStoredNetworkShares(shares, credentials)) << "nothing stored";
        EXPECT_TRUE(shares.empty());
    }
    StoreUser(L"\\\\srv\\data", L"ann");
    StoreUser(L"\\\\Srv\\Archive", L"bob");
    NetworkShareCredentials credentials;
    ASSERT_TRUE(ListStoredNetworkShares(shares, credentials));
    // The shares keep the case they were stored in, while their order ignores it: Archive comes
    // before data.
    EXPECT_EQ(std::vector<wxString>(shares.begin(), shares.end()),
              (std::vector<wxString>{L"\\\\Srv\\Archive", L"\\\\srv\\data"}));

    // With the option off the call still returns true but empties the set, so a true result does
    // not mean that there are shares.
    SetOption(L"networksharesupport", 0);
    EXPECT_TRUE(ListStoredNetworkShares(shares, credentials));
    EXPECT_TRUE(shares.empty());
}

TEST_F(NetworkShares, PasswordsAreStoredProtectedAndAnEmptyOneDeletes)
{
    NetworkShareCredentials credentials;
    ASSERT_TRUE(credentials.SetPassword(L"s3cret p\u00e4ss", L"\\\\srv\\data"));
    // The raw registry value must not show the password. Reading it through the section's
    // protected getter, as the next check does, gives the whole text back, its non-ASCII letter
    // included.
    EXPECT_EQ(Stored(L"network_auth", L"\\\\srv\\data").find("s3cret"), std::string::npos);
    EXPECT_EQ(credentials.GetPasswordSection().GetProtectedString(L"\\\\srv\\data", L"<none>"),
              wxString(L"s3cret p\u00e4ss"));

    // An empty password removes the value instead of storing an empty one.
    EXPECT_TRUE(credentials.SetPassword(wxString(), L"\\\\srv\\data"));
    EXPECT_FALSE(HasStored(L"network_auth", L"\\\\srv\\data"));
    EXPECT_TRUE(credentials.SetPassword(wxString(), L"\\\\srv\\never")) << "nothing to delete is no failure";
}

TEST_F(NetworkShares, ForgettingAShareLeavesItsPasswordToTheCaller)
{
    StoreUser(L"\\\\srv\\data", L"ann");
    NetworkShareCredentials credentials;
    ASSERT_TRUE(credentials.SetPassword(L"hunter-2x", L"\\\\srv\\data"));
    // Only the user name is removed. A caller that wants the password gone too has to delete it
    // itself, for example by setting an empty one.
    EXPECT_TRUE(RemoveStoredNetworkShare(L"\\\\srv\\data", credentials));
    EXPECT_FALSE(HasStored(L"network_user", L"\\\\srv\\data"));
    EXPECT_TRUE(HasStored(L"network_auth", L"\\\\srv\\data"));
    NetworkShareSet shares;
    // Listing goes by the user names, so a password left alone does not make the share a stored
    // one.
    EXPECT_FALSE(ListStoredNetworkShares(shares, credentials));
}

TEST_F(NetworkShares, ConnectsWithTheStoredCredentials)
{
    StoreUser(L"\\\\srv\\data", L"ann");
    StoreUser(L"\\\\srv\\missing", L"ann");
    StoreUser(L"\\\\nowhere\\data", L"ann");
    NetworkShareCredentials credentials;
    ASSERT_TRUE(credentials.SetPassword(L"hunter-2x", L"\\\\srv\\missing"));
    const struct {
        const wchar_t* share;
        bool connected;
        const char* logged; // "" when nothing is logged
    } cases[] = {
        // A user name without a stored password connects with an empty one.
        {L"\\\\srv\\data", true, ""},
        {L"\\\\srv\\unknown", false, "Missing authentication info for share \\\\srv\\unknown"},
        {L"\\\\srv\\missing", false, "Failed to connect to network share \\\\srv\\missing: 00000043"},
        {L"\\\\nowhere\\data", false, "Failed to connect to network share \\\\nowhere\\data: 00000035"},
    };
    for (const auto& entry : cases) {
        // The log keeps growing over the cases, so its length is taken before the call and only
        // the text added after it is checked.
        const size_t logged = LogText().size();
        EXPECT_EQ(ConnectNetworkShare(entry.share, credentials), entry.connected) << wxString(entry.share);
        const std::string added = LogText().substr(logged);
        if (*entry.logged)
            EXPECT_NE(added.find(std::string("Error: ") + entry.logged), std::string::npos) << added;
        else
            EXPECT_EQ(added, "");
    }
    // The password belongs to \\srv\missing, whose connection failed above, so this covers the
    // error messages too.
    EXPECT_EQ(LogText().find("hunter-2x"), std::string::npos) << "a password is never logged";
}

TEST_F(NetworkShares, AddingAConnectionGivesTheWindowsResult)
{
    EXPECT_EQ(AddNetworkShareConnection(L"ann", L"", L"\\\\srv\\data"), 0);
    // The code comes back as a plain number while the log has it in hexadecimal: 67 is 00000043.
    EXPECT_EQ(AddNetworkShareConnection(L"ann", L"hunter-2x", L"\\\\srv\\other"), 67);
    EXPECT_NE(LogText().find("Failed to connect to network share \\\\srv\\other: 00000043"), std::string::npos);
}

} // namespace
