// User profiles, special and known folders, and the registry keys written
// from them, on a test machine with a fixture account list.
#include "platform/environment/environment.h"
#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/identity/identity.h"
#include "platform/registry/hive_loading.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry_text.h"
#include "platform/system/uuid_from_string.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each test a root with home folders, a fixed account list and a fixed swap list in place of
// the machine's own. The accounts cover the reasons to leave one out: a system uid, a repeated
// uid, a missing home and nobody.
class EnvironmentTest : public ::testing::Test {
protected:
    EnvironmentTest()
    {
        root.WriteFile("root/.keep", "");
        // One entry for each way to read a line: relative to $HOME, absolute, and relative without
        // $HOME, which is ignored in favour of the default folder.
        root.WriteFile("home/ann/.config/user-dirs.dirs",
                       "# written by xdg-user-dirs-update\n"
                       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                       "XDG_MUSIC_DIR=\"" + root.Path() + "/srv/music\"\n"
                       "XDG_VIDEOS_DIR=\"relative/ignored\"\n");
        root.WriteFile("home/bob/.keep", "");
        const std::string home = root.Path() + "/home/";
        // The source is global and the lambda uses the fixture's root through this, so it must be
        // taken back before the fixture goes; home is a local and is therefore copied.
        SetUserAccountSource([this, home] {
            return std::vector<UserAccount>{
                {"root", 0, 0, root.Path() + "/root"},
                {"daemon", 1, 1, root.Path() + "/usr/sbin"}, // a system account
                {"ann", 1000, 1000, home + "ann"},
                {"annalias", 1000, 1000, home + "bob"}, // a second name of uid 1000
                {"bob", 1001, 1001, home + "bob"},
                {"carl", 1002, 1002, home + "carl"}, // no home folder
                {"nobody", 65534, 65534, home + "bob"},
            };
        });
        // Laid out like /proc/swaps, where a space in a name is written as octal \040. One entry
        // is a file and one a partition, because only the file may reach the registry.
        SetSwapListSource([this] {
            return "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n" + root.Path() +
                   "/swap\\040file                  file\t\t2097148\t\t0\t\t-2\n"
                   "/dev/sda2                               partition\t1048572\t\t0\t\t-3\n";
        });
    }

    ~EnvironmentTest() override
    {
        // The members still exist while the destructor's body runs, so no source is left pointing
        // at a destroyed root.
        SetUserAccountSource({});
        SetSwapListSource({});
    }

    // A value that can't be read counts as a failure but doesn't stop the test; the text returned
    // is then empty.
    static std::wstring ReadText(const wxString& key, const wxString& value)
    {
        wxString text;
        EXPECT_TRUE(wxRegKey(key).QueryValue(value, text, true)) << key << "\\" << value;
        return text.ToStdWstring();
    }

    TestRoot root;
    // Member initialisers run before the constructor's body, so both SIDs are made before the
    // fixture's account list is installed and can't depend on it. They follow root because members
    // are initialised in the order they are declared.
    const std::wstring annSid = GetUserSid(1000);
    const std::wstring bobSid = GetUserSid(1001);
};

const wchar_t ProfileList[] = L"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// Begins with a backslash because it is appended to a user's key below HKEY_USERS, unlike
// ProfileList, which is a full path.
const wchar_t Explorer[] = L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";

TEST_F(EnvironmentTest, ProfilesAreRootAndUsersWithAHome)
{
    const std::vector<UserProfile> profiles = ListUserProfiles();
    // Seven accounts give three profiles: root, ann and bob. annalias shares uid 1000 with ann,
    // and the first name listed for a uid is the one kept.
    ASSERT_EQ(profiles.size(), 3u);
    // root is listed under S-1-5-18, the well-known SID of the local system account.
    EXPECT_EQ(profiles[0].sid, L"S-1-5-18");
    EXPECT_EQ(profiles[0].folder, L"C:\\root");
    EXPECT_EQ(profiles[1].account.name, "ann");
    EXPECT_EQ(profiles[1].sid, annSid);
    EXPECT_EQ(profiles[1].folder, L"C:\\home\\ann");
    EXPECT_EQ(profiles[2].folder, L"C:\\home\\bob");
}

TEST_F(EnvironmentTest, UserFoldersComeFromUserDirsWithDefaults)
{
    // Looking up an id that GetUserFolders didn't return gives an empty path, so a missing folder
    // shows up as a failed comparison.
    std::map<std::wstring, std::wstring> byId;
    for (const UserFolder& folder : GetUserFolders(root.Path() + "/home/ann"))
        byId[folder.kind->knownFolderId] = folder.path;
    // In order: Documents and Music from the user's file, Videos from the default because its
    // entry is relative, then Desktop and the local data folder, which the file doesn't mention.
    EXPECT_EQ(byId[L"fdd39ad0-238f-46af-adb4-6c85480369c7"], L"C:\\home\\ann\\Dokumente");
    EXPECT_EQ(byId[L"4bd8d571-6d19-48d3-be97-422220080e43"], L"C:\\srv\\music");
    EXPECT_EQ(byId[L"18989b1d-99b5-455b-841c-ab7c74e4ddfc"], L"C:\\home\\ann\\Videos");
    EXPECT_EQ(byId[L"b4bfcc3a-db2c-424c-b029-7fe99a87c641"], L"C:\\home\\ann\\Desktop");
    EXPECT_EQ(byId[L"f1b32785-6fba-4fcf-9d55-7b8e7f157091"], L"C:\\home\\ann\\.local\\share");
}

TEST_F(EnvironmentTest, MachineKeysDescribeProfilesEnvironmentAndSwapFiles)
{
    // A profile key for a SID that no account has: writing the keys must also remove what earlier
    // accounts left behind.
    wxRegKey stale(wxString(ProfileList) + L"\\S-1-5-21-1-2-3-4242");
    ASSERT_TRUE(stale.Create());
    ASSERT_TRUE(WriteSystemKeys(L"C:\\tmp"));

    EXPECT_FALSE(wxRegKey(wxString(ProfileList) + L"\\S-1-5-21-1-2-3-4242").Exists());
    EXPECT_EQ(ReadText(wxString(ProfileList) + L"\\" + annSid, L"ProfileImagePath"), L"C:\\home\\ann");
    EXPECT_EQ(ReadText(wxString(ProfileList) + L"\\S-1-5-18", L"ProfileImagePath"), L"C:\\root");
    wxMemoryBuffer sid;
    ASSERT_TRUE(wxRegKey(wxString(ProfileList) + L"\\" + bobSid).QueryValue(L"Sid", sid));
    // The Sid value is binary, so the text SID is converted and the two are compared byte by byte.
    SidBytes expected;
    ASSERT_TRUE(ConvertStringSidToSid(bobSid, expected));
    EXPECT_EQ(SidBytes(static_cast<BYTE*>(sid.GetData()), static_cast<BYTE*>(sid.GetData()) + sid.GetDataLen()),
              expected);

    const wxString environment = L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    EXPECT_EQ(ReadText(environment, L"TEMP"), L"C:\\tmp");
    EXPECT_EQ(ReadText(environment, L"ALLUSERSPROFILE"), L"C:\\var\\lib");
    // The type matters as well as the text: windir has to be stored as an expandable string, not a
    // plain one.
    EXPECT_EQ(wxRegKey(environment).GetValueType(L"windir"), wxRegKey::Type_Expand_String);

    wxRegKey::ValueType type = wxRegKey::Type_None;
    wxMemoryBuffer paging;
    ASSERT_TRUE(wxRegKey(L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management")
                    .QueryRawValue(L"PagingFiles", type, paging));
    EXPECT_EQ(type, wxRegKey::Type_Multi_String);
    // The size is in kilobytes: 2097148 / 1024 is 2047 whole megabytes, written as both minimum
    // and maximum. The length 24 is the 22 visible characters plus two NULs, one ending the entry
    // and one the list; without it the string would stop at the first NUL. The partition adds no
    // entry.
    EXPECT_EQ(FromUtf16Le(static_cast<BYTE*>(paging.GetData()), paging.GetDataLen()),
              std::wstring(L"C:\\swap file 2047 2047\0\0", 24));
}

TEST_F(EnvironmentTest, EachUsersHiveHoldsFoldersAndEnvironmentAsTheUsersOwn)
{
    // The same call that writes the machine's keys fills the hives of the users, so nothing else
    // has to run before the reads below.
    ASSERT_TRUE(WriteSystemKeys(L"C:\\tmp"));
    const wxString ann = L"HKEY_USERS\\" + annSid;
    EXPECT_EQ(ReadText(ann + Explorer + L"\\Shell Folders", L"Personal"), L"C:\\home\\ann\\Dokumente");
    EXPECT_EQ(ReadText(ann + Explorer + L"\\Shell Folders", L"Local AppData"), L"C:\\home\\ann\\.local\\share");
    // Downloads has no classic name under User Shell Folders and is stored under its known folder
    // id, in braces.
    EXPECT_EQ(ReadText(ann + Explorer + L"\\User Shell Folders", L"{374DE290-123F-4565-9164-39C4925E467B}"),
              L"C:\\home\\ann\\Downloads");
    EXPECT_EQ(ReadText(ann + L"\\Volatile Environment", L"USERPROFILE"), L"C:\\home\\ann");
    // HOMEPATH is the profile folder without its drive: C:\home\ann becomes \home\ann.
    EXPECT_EQ(ReadText(ann + L"\\Volatile Environment", L"HOMEPATH"), L"\\home\\ann");
    EXPECT_EQ(ReadText(ann + L"\\Volatile Environment", L"USERNAME"), L"ann");
    EXPECT_EQ(ReadText(ann + L"\\Environment", L"TMP"), L"C:\\tmp");
    // bob has no user-dirs file, so his documents folder is the default name and not ann's
    // Dokumente.
    EXPECT_EQ(ReadText(L"HKEY_USERS\\" + bobSid + Explorer + L"\\Shell Folders", L"Personal"),
              L"C:\\home\\bob\\Documents");

    if (geteuid() != 0)
        return; // only root can give the keys away
    // Keys are folders on disk, named with a leading k in upper case. Looking at the hive and at a
    // key two levels down shows that ownership reaches below the top folder.
    for (const std::string below : {"", "/kSOFTWARE/kMICROSOFT"}) {
        struct stat status;
        const std::string folder =
            root.Posix("var/lib/windows/registry/users/") + std::string(annSid.begin(), annSid.end()) + below;
        ASSERT_EQ(stat(folder.c_str(), &status), 0) << folder;
        EXPECT_EQ(status.st_uid, 1000u) << folder;
        EXPECT_EQ(status.st_gid, 1000u) << folder;
    }
}

TEST_F(EnvironmentTest, AHiveOfAnotherOwnerIsNotWrittenInto)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a hive of another owner";
    // Creating any key is enough to make the parent folders, which the mkdir below relies on since
    // it makes a single level.
    ASSERT_TRUE(wxRegKey(ProfileList).Create()); // makes the registry's folders
    const std::string hive =
        root.Posix("var/lib/windows/registry/users/") + std::string(annSid.begin(), annSid.end());
    ASSERT_EQ(mkdir(hive.c_str(), 0700), 0);
    // ann's hive now belongs to bob's uid, before any keys have been written to it.
    ASSERT_EQ(chown(hive.c_str(), 1001, 1001), 0);
    // The call reports failure as a whole yet still writes bob's hive, although ann comes before
    // him in the account list: one refused hive must not cost the others theirs.
    EXPECT_FALSE(WriteSystemKeys(L"C:\\tmp"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(wxRegKey(L"HKEY_USERS\\" + annSid + L"\\Environment").Exists());
    EXPECT_TRUE(wxRegKey(L"HKEY_USERS\\" + bobSid + L"\\Environment").Exists());
}

TEST(SpecialFolders, MapToLinuxPlaces)
{
    TestRoot root;
    // Several ids may share one place, as both program folders do. An id that is known but has no
    // Linux counterpart gives E_FAIL, and an unknown number E_INVALIDARG.
    const struct {
        int csidl;
        HRESULT result;
        const wchar_t* path;
    } cases[] = {
        {CSIDL_COMMON_APPDATA, S_OK, L"C:\\var\\lib"},
        {CSIDL_WINDOWS, S_OK, L"C:\\var\\lib\\windows"},
        {CSIDL_PROGRAM_FILES, S_OK, L"C:\\usr"},
        {CSIDL_PROGRAM_FILESX86, S_OK, L"C:\\usr"},
        {CSIDL_PROGRAM_FILES_COMMON, S_OK, L"C:\\usr\\share"},
        {CSIDL_SYSTEM, S_OK, L"C:\\usr\\lib"},
        {CSIDL_COMMON_DOCUMENTS, E_FAIL, L""},
        {CSIDL_CONTROLS, E_FAIL, L""},
        {0x7777, E_INVALIDARG, L""},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that the failing cases prove the buffer is emptied, not merely left
        // untouched.
        wchar_t path[MAX_PATH] = L"x";
        EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), c.result) << c.csidl;
        EXPECT_STREQ(path, c.path) << c.csidl;
    }
}

TEST(KnownFolders, FixedFoldersHaveAPathAndUserFoldersADefinition)
{
    TestRoot root;
    const KnownFolderManager manager;
    GUID id{};
    KnownFolder folder;
    std::wstring path;
    ASSERT_EQ(UuidFromStringW(L"62AB5D82-FDC1-4DC3-A9DD-070D1D495D97", &id), RPC_S_OK);
    ASSERT_EQ(manager.GetFolder(id, folder), S_OK);
    EXPECT_EQ(folder.GetCategory(), KF_CATEGORY_FIXED);
    ASSERT_EQ(folder.GetPath(path), S_OK);
    EXPECT_EQ(path, L"C:\\var\\lib");

    ASSERT_EQ(UuidFromStringW(L"f1b32785-6fba-4fcf-9d55-7b8e7f157091", &id), RPC_S_OK);
    ASSERT_EQ(manager.GetFolder(id, folder), S_OK);
    EXPECT_EQ(folder.GetCategory(), KF_CATEGORY_PERUSER);
    // A per-user folder is described relative to the profile folder. The manager isn't tied to a
    // user, so GetPath below has no full path to give and fails.
    EXPECT_TRUE(IsEqualGUID(folder.GetFolderDefinition().fidParent, FOLDERID_Profile));
    EXPECT_EQ(folder.GetFolderDefinition().relativePath, L".local\\share");
    EXPECT_EQ(folder.GetPath(path), E_FAIL);

    // A well-formed id that names no folder: parsing succeeds and the lookup is what refuses it.
    ASSERT_EQ(UuidFromStringW(L"00000000-0000-0000-0000-000000000001", &id), RPC_S_OK);
    EXPECT_EQ(manager.GetFolder(id, folder), E_INVALIDARG);
}

TEST(UuidFromString, TakesOnlyTheFormWithoutBraces)
{
    GUID id{};
    // Upper and lower case hex digits are both taken, as the "9afe" group shows.
    ASSERT_EQ(UuidFromStringW(L"5E6C858F-0E22-4760-9afe-EA3317B67173", &id), RPC_S_OK);
    EXPECT_TRUE(IsEqualGUID(id, FOLDERID_Profile));
    // The second text has lost a dash but gained an x, so it still has the right 36 characters and
    // a length check alone would pass it. The third ends in G, which is no hex digit.
    for (const wchar_t* text : {L"{5E6C858F-0E22-4760-9AFE-EA3317B67173}", L"5E6C858F0E22-4760-9AFE-EA3317B67173x",
                                L"5E6C858F-0E22-4760-9AFE-EA3317B6717G", L""})
        EXPECT_EQ(UuidFromStringW(text, &id), RPC_S_INVALID_STRING_UUID) << text;
}

TEST(HiveLoading, AWindowsHiveFileCannotBeLoaded)
{
    TestRoot root;
    // "regf" is the signature of a real Windows hive file, so the refusal isn't caused by an
    // unrecognised start.
    root.WriteFile("home/ann/ntuser.dat", "regf");
    // An existing file is reported as a bad database and a missing one as not found, so callers
    // can tell the two apart. Unloading fails too, since neither call loaded anything.
    EXPECT_EQ(RegLoadKeyW(wxRegKey::HKUSR, L"S-1-5-21-1-2-3-1000", L"C:\\home\\ann\\ntuser.dat"), LONG(ERROR_BADDB));
    EXPECT_EQ(RegLoadKeyW(wxRegKey::HKUSR, L"S-1-5-21-1-2-3-1000", L"C:\\home\\bob\\ntuser.dat"),
              LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegUnLoadKeyW(wxRegKey::HKUSR, L"S-1-5-21-1-2-3-1000"), LONG(ERROR_INVALID_PARAMETER));
}

} // namespace
