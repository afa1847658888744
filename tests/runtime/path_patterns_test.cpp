// Path patterns, user environments and hive loading on a test machine whose
// profiles and registry keys are written from a fixture account list.
#include "runtime/paths/paths.h"
#include "tests/runtime/profiles_fixture.h"

#include "platform/registry/user_hive.h"

#include <unistd.h>

namespace {

// Each profile has a subkey here named after its SID, and the key's own values tell where shared
// profiles lie.
const wchar_t ProfileList[] = L"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

class PathPatterns : public ProfilesTest {
protected:
    // Values and SIDs come back as two arrays that belong together by position. They are joined as
    // "path|SID", with nothing after the bar when the path is tied to no user. The call must
    // return true even for a pattern that yields no paths.
    std::vector<wxString> Expand(const wxString& pattern, bool removeDuplicates = false)
    {
        wxArrayString values;
        wxArrayString sids;
        EXPECT_TRUE(ExpandPathPattern(pattern, values, sids, removeDuplicates));
        return Joined(values, sids);
    }
};

TEST_F(PathPatterns, ExpandEachVariablePerUser)
{
    const wxString windows = L"C:\\var\\lib\\windows";
    const struct {
        const wchar_t* pattern;
        std::vector<wxString> expected;
    } cases[] = {
        {L"C:\\50%%", {L"C:\\50%|"}},
        {L"a%%b%windows%", {L"a%b" + windows + L"|"}},
        {L"%windows%\\Temp", {windows + L"\\Temp|"}},
        {L"%hklm\\Software\\Missing\\Value|%%windows%%%", {windows + L"|"}},
        {L"%allprofiles%\\NTUSER.DAT",
         {L"C:\\root\\NTUSER.DAT|", L"C:\\home\\ann\\NTUSER.DAT|", L"C:\\home\\bob\\NTUSER.DAT|"}},
        {L"%5E6C858F-0E22-4760-9AFE-EA3317B67173%", {L"C:\\root|", L"C:\\home\\ann|", L"C:\\home\\bob|"}},
        {L"%allsids%", {L"S-1-5-18|", annSid + L"|", bobSid + L"|"}},
        // LocalSystem (root) has a hive but no user's files.
        {L"%my documents%\\x", {L"C:\\home\\ann\\Dokumente\\x|" + annSid, L"C:\\home\\bob\\Documents\\x|" + bobSid}},
        {L"%fdd39ad0-238f-46af-adb4-6c85480369c7%",
         {L"C:\\home\\ann\\Dokumente|" + annSid, L"C:\\home\\bob\\Documents|" + bobSid}},
        {L"%program files%", {L"C:\\usr|", L"C:\\usr|"}},
        {L"%common application data%\\Microsoft", {L"C:\\var\\lib\\Microsoft|"}},
        {L"%no such variable%\\x", {}},
        {L"%hklm\\Software\\Missing\\%%allkeys%%%", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.pattern), c.expected) << c.pattern;
}

TEST_F(PathPatterns, AllKeysOfAMissingMachineKeyAnswersWithoutValues)
{
    wxArrayString values;
    wxArrayString sids;
    EXPECT_TRUE(ResolveRegistryVariable(L"hklm\\Software\\Missing\\%allkeys%", values, sids));
    EXPECT_TRUE(values.empty());
    // A list of keys under a missing key is an answer with no entries, but a single missing value
    // is reported as not resolved.
    EXPECT_FALSE(ResolveRegistryVariable(L"hklm\\Software\\Missing\\value", values, sids));
    EXPECT_FALSE(ResolvePathVariable(L"no such variable", values, sids));
}

TEST_F(PathPatterns, RegistryValuesAreReadPerUserAndExpandedForTheirUser)
{
    SetText(L"HKEY_USERS\\" + annSid + L"\\Software\\Demo", L"Folder", L"%USERPROFILE%\\demo",
            wxRegKey::Type_Expand_String);
    SetText(L"HKLM\\Software\\Demo\\!odd%key", L"Value", L"machine");
    // Only ann has the value, so there is one answer, and %USERPROFILE% inside it becomes her
    // folder. The fallback in the next check is given once and without a SID, since it comes from
    // no user's hive.
    EXPECT_EQ(Expand(L"%hkcu\\Software\\Demo\\Folder%"), std::vector<wxString>{L"C:\\home\\ann\\demo|" + annSid});
    EXPECT_EQ(Expand(L"%hkcu\\Software\\Demo\\Missing|C:\\fallback%"), std::vector<wxString>{L"C:\\fallback|"});
    EXPECT_EQ(Expand(L"%hkcu\\Software\\Demo\\%%allvaluenames%%%"), std::vector<wxString>{L"Folder|" + annSid});
    // The doubled percent sign matches the single one in the key's name, and "value" finds "Value"
    // because registry names ignore case.
    EXPECT_EQ(Expand(L"%!hklm\\Software\\Demo\\!odd%%key\\value%"), std::vector<wxString>{L"machine|"});
}

TEST_F(PathPatterns, LocalPathsLoseDuplicatesAndForeignShares)
{
    EXPECT_EQ(ExpandLocalPaths(L"%program files%"), wxArrayString(1, L"C:\\usr"));
    EXPECT_EQ(ExpandLocalPaths(L"%TEMP%"), wxArrayString(1, L"C:\\tmp"));
    EXPECT_TRUE(ExpandLocalPaths(L"\\\\srv\\share\\x").empty());
    // A network path is dropped unless the caller passes a set that holds its share.
    const NetworkShareSet shares{L"\\\\srv\\share"};
    EXPECT_EQ(ExpandLocalPaths(L"\\\\srv\\share\\x", &shares), wxArrayString(1, L"\\\\srv\\share\\x"));
}

TEST_F(PathPatterns, ShellFoldersGiveEveryUsersPath)
{
    // Unlike %my documents% above, this list includes the folder of LocalSystem, C:\root.
    const wxArrayString expected = [] {
        wxArrayString paths;
        paths.Add(L"C:\\root\\.local\\share");
        paths.Add(L"C:\\home\\ann\\.local\\share");
        paths.Add(L"C:\\home\\bob\\.local\\share");
        return paths;
    }();
    EXPECT_EQ(ExpandShellFolder(L"local application data"), expected);
    EXPECT_EQ(GetShellFolderValueName(L"my videos"), L"My Video");
    // A name without a translation comes back as it was given.
    EXPECT_EQ(GetShellFolderValueName(L"local settings"), L"local settings");
}

TEST_F(PathPatterns, AKnownFolderWithoutAValueFollowsItsDefinition)
{
    wxRegKey bobFolders(L"HKEY_USERS\\" + bobSid +
                        L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
    // With bob's value gone, his path has to come from the folder's definition, and still lies in
    // his own profile. The answer for ann, who keeps her value, must not change.
    ASSERT_TRUE(bobFolders.DeleteValue(L"{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}"));
    SetText(bobFolders.GetName(), L"{FDD39AD0-238F-46AF-ADB4-6C85480369C7}", L"%USERPROFILE%\\Papers",
            wxRegKey::Type_Expand_String);
    EXPECT_EQ(Expand(L"%f1b32785-6fba-4fcf-9d55-7b8e7f157091%"),
              (std::vector<wxString>{L"C:\\home\\ann\\.local\\share|" + annSid,
                                     L"C:\\home\\bob\\.local\\share|" + bobSid}));
    // The answers follow the order of the accounts, so index 1 is bob.
    EXPECT_EQ(Expand(L"%fdd39ad0-238f-46af-adb4-6c85480369c7%")[1], L"C:\\home\\bob\\Papers|" + bobSid);
}

TEST_F(PathPatterns, UserEnvironmentsComeFromTheHivesAndTheSystem)
{
    SetText(L"HKEY_USERS\\" + annSid + L"\\Environment", L"TEMP", L"%USERPROFILE%\\tmp", wxRegKey::Type_Expand_String);
    SetText(L"HKEY_USERS\\" + bobSid + L"\\Environment", L"LOOP", L"%LOOP%x", wxRegKey::Type_Expand_String);
    SetText(ProfileList, L"ProfilesDirectory", L"C:\\home");
    SetText(ProfileList, L"AllUsersProfile", L"All Users");
    // For .DEFAULT the profile is put together from the two values set above: C:\home and All
    // Users give C:\home\All Users. An empty SID has no profile, so %USERPROFILE% stays as it is,
    // as do unknown names and a single percent sign. For TEMP, ann's hive value is used and its
    // own variable expanded, while bob has none and gets the system's C:\tmp.
    const struct {
        const wchar_t* text;
        wxString sid;
        const wchar_t* expected;
    } cases[] = {
        {L"%USERPROFILE%\\x", annSid, L"C:\\home\\ann\\x"},
        {L"%USERPROFILE%\\x", L".DEFAULT", L"C:\\home\\All Users\\x"},
        {L"%USERPROFILE%\\x", L"", L"%USERPROFILE%\\x"},
        {L"%TEMP%", annSid, L"C:\\home\\ann\\tmp"},
        {L"%TEMP%", bobSid, L"C:\\tmp"},
        {L"%windir%", L"", L"C:\\var\\lib\\windows"},
        {L"%SystemDrive%|%ProgramFiles%|%ProgramFiles (x86)%", L"", L"C:|C:\\usr|C:\\usr"},
        {L"%ALLUSERSPROFILE%", L"", L"C:\\var\\lib"},
        {L"%unknown%%TEMP%", L"", L"%unknown%C:\\tmp"},
        {L"50%", L"", L"50%"},
    };
    for (const auto& c : cases) {
        // The text is expanded in place, so each case works on a copy.
        wxString text = c.text;
        ExpandUserEnvironment(text, c.sid);
        EXPECT_EQ(text, c.expected) << c.text << " for " << c.sid;
    }
    // The value of LOOP contains LOOP itself, so expanding until nothing is left to replace would
    // never end. Each replacement puts an x at the end, which is all that is checked of the
    // result.
    wxString loop = L"%LOOP%";
    ExpandUserEnvironment(loop, bobSid); // ends, whatever it gives
    EXPECT_TRUE(loop.EndsWith(L"x"));
}

TEST_F(PathPatterns, EveryProfileHiveCountsAsLoaded)
{
    // A profile whose hive file is Windows's and that has no hive here.
    const wxString danSid = L"S-1-5-21-1-2-3-4000";
    root.WriteFile("home/dan/ntuser.dat", "regf");
    SetText(wxString(ProfileList) + L"\\" + danSid, L"ProfileImagePath", L"C:\\home\\dan");
    // The profile also needs its SID in binary form, so the text form is converted and its bytes
    // stored as the Sid value.
    SidBytes sid;
    ASSERT_TRUE(ConvertStringSidToSid(danSid.ToStdWstring(), sid));
    wxMemoryBuffer sidValue;
    sidValue.AppendData(sid.data(), sid.size());
    ASSERT_TRUE(wxRegKey(wxString(ProfileList) + L"\\" + danSid).SetValue(L"Sid", sidValue));

    UnloadUserRegistryHives(); // without a load: changes nothing
    LoadUserRegistryHives();
    LoadUserRegistryHives();
    // Three hives count as loaded: those of LocalSystem, ann and bob. The profile added above has
    // a file but no hive, so it must be missing from the list, and loading twice must not list a
    // hive twice.
    const wxArrayString hives = GetLoadedHiveNames();
    EXPECT_EQ(hives.size(), 3u);
    EXPECT_EQ(hives.Index(danSid, false), wxNOT_FOUND);
    EXPECT_EQ(ExpandShellFolder(L"my documents").size(), 3u);
    UnloadUserRegistryHives();
    UnloadUserRegistryHives();
    // Unloading, even once too often, leaves the same hives in place, so the folders of all three
    // can still be looked up.
    EXPECT_EQ(GetLoadedHiveNames(), hives);
    EXPECT_EQ(ExpandShellFolder(L"my documents").size(), 3u);
}

} // namespace
