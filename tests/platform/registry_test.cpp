/*
 * Exercises a registry kept as folders and files below var/lib/windows/registry, with one tree for
 * the machine and one hive per user. Most tests write through one wxRegKey and read through
 * another, so that what they see has passed through the files; some look at the files directly or
 * plant entries there. Tests about other users' rights need root and act in forked children that
 * give it up, while the concurrency tests use threads or child processes. Failures are judged by
 * the last error, which has to be read before another call changes it.
 */
#include "platform/base/last_error.h"
#include "platform/identity/identity.h"
#include "platform/registry/hive.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/user_hive.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <fcntl.h>
#include <grp.h>
#include <dirent.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;
using Bytes = std::vector<BYTE>;

const char optionsKey[] = "HKLM\\Software\\vantor\\options";

// Hive names are SIDs: ASCII only.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Each test has a root of its own, which is why tests can compare whole lists of keys and values.
class Registry : public ::testing::Test {
protected:
    TestRoot root;
};

const uid_t nobody = 65534;

bool BecomeNobody()
{
    // Supplementary groups and the group go before the user, because setuid takes away the right
    // to change them. A leftover group of root's could otherwise still open files.
    return setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = wchar_t(std::towlower(c));
    return text;
}

// Gives the low byte of each unit first, the form in which text is stored: "a" becomes 61 00, and
// U+1F600, the pair D83D DE00, becomes 3D D8 00 DE.
Bytes Utf16(const std::u16string& text)
{
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(BYTE(unit & 0xFF));
        bytes.push_back(BYTE(unit >> 8));
    }
    return bytes;
}

Bytes ToBytes(const wxMemoryBuffer& buffer)
{
    const BYTE* data = static_cast<const BYTE*>(buffer.GetData());
    return Bytes(data, data + buffer.GetDataLen());
}

wxMemoryBuffer ToBuffer(const Bytes& bytes)
{
    wxMemoryBuffer buffer;
    buffer.AppendData(bytes.data(), bytes.size());
    return buffer;
}

std::vector<wxString> ValueNames(wxRegKey& key)
{
    std::vector<wxString> names;
    wxString name;
    long index;
    // The position lives in index, which each call moves on, so the names come in the order of the
    // enumeration.
    for (bool more = key.GetFirstValue(name, index); more; more = key.GetNextValue(name, index))
        names.push_back(name);
    return names;
}

std::vector<wxString> SubkeyNames(wxRegKey& key)
{
    std::vector<wxString> names;
    wxString name;
    long index;
    for (bool more = key.GetFirstKey(name, index); more; more = key.GetNextKey(name, index))
        names.push_back(name);
    return names;
}

// Entries of a folder whose names do not start with a dot.
std::vector<std::string> VisibleEntries(const std::string& folder)
{
    std::vector<std::string> entries;
    if (DIR* listing = opendir(folder.c_str())) {
        while (dirent* entry = readdir(listing)) {
            // Besides "." and "..", this passes over the dot-named work files the registry may
            // leave behind.
            if (entry->d_name[0] != '.')
                entries.push_back(entry->d_name);
        }
        closedir(listing);
    }
    return entries;
}

// Runs body in a child process; its result is the exit status.
pid_t RunChild(const std::function<bool()>& body)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(body() ? 0 : 1); // no destructors: the test root belongs to the parent
    return child;
}

// Waits for the child. One killed by a signal counts as failed, just like one whose body returned
// false.
bool ExitedCleanly(pid_t child)
{
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Registry, TypedValuesRoundTrip)
{
    // Needed by the "expand" row, whose text names this variable.
    setenv("VANTOR_REGISTRY_TEST", "C:\\data", 1);
    const struct {
        const char* name;
        std::function<bool(wxRegKey&)> write;
        wxRegKey::ValueType type;
        Bytes stored;
    } cases[] = {
        {"text", [](wxRegKey& key) { return key.SetValue("text", wxString("abc")); }, wxRegKey::Type_String,
         Utf16(u"abc\0"s)},
        {"empty text", [](wxRegKey& key) { return key.SetValue("empty text", wxString()); }, wxRegKey::Type_String,
         Bytes{0, 0}},
        {"beyond BMP", [](wxRegKey& key) { return key.SetValue("beyond BMP", wxString(L"\U0001F600")); },
         wxRegKey::Type_String, Utf16(u"\U0001F600\0"s)},
        {"number", [](wxRegKey& key) { return key.SetValue("number", -2L); }, wxRegKey::Type_Dword,
         Bytes{0xFE, 0xFF, 0xFF, 0xFF}},
        {"bytes", [](wxRegKey& key) { return key.SetValue("bytes", ToBuffer({0, 1, 0xFF})); },
         wxRegKey::Type_Binary, Bytes{0, 1, 0xFF}},
        {"no bytes", [](wxRegKey& key) { return key.SetValue("no bytes", wxMemoryBuffer()); },
         wxRegKey::Type_Binary, Bytes{}},
        {"expand",
         [](wxRegKey& key) {
             // The s suffix keeps the embedded and final zeros; a plain literal would end at the
             // first one.
             const Bytes data = Utf16(u"%VANTOR_REGISTRY_TEST%\\x\0"s);
             return key.SetRawValue("expand", wxRegKey::Type_Expand_String, data.data(), data.size());
         },
         wxRegKey::Type_Expand_String, Utf16(u"%VANTOR_REGISTRY_TEST%\\x\0"s)},
        {"multi",
         [](wxRegKey& key) {
             const Bytes data = Utf16(u"a\0bc\0\0"s);
             return key.SetRawValue("multi", wxRegKey::Type_Multi_String, data.data(), data.size());
         },
         wxRegKey::Type_Multi_String, Utf16(u"a\0bc\0\0"s)},
        {"big endian",
         [](wxRegKey& key) {
             const Bytes data{0, 0, 0, 42};
             return key.SetRawValue("big endian", wxRegKey::Type_Dword_big_endian, data.data(), data.size());
         },
         wxRegKey::Type_Dword_big_endian, Bytes{0, 0, 0, 42}},
    };
    {
        // This scope closes the writer before the reader opens, so the values checked below come
        // from storage.
        wxRegKey writer(optionsKey);
        ASSERT_TRUE(writer.Create());
        for (const auto& entry : cases)
            EXPECT_TRUE(entry.write(writer)) << entry.name;
    }
    wxRegKey reader(optionsKey);
    for (const auto& entry : cases) {
        wxRegKey::ValueType type = wxRegKey::Type_None;
        wxMemoryBuffer data;
        ASSERT_TRUE(reader.QueryRawValue(entry.name, type, data)) << entry.name;
        EXPECT_EQ(type, entry.type) << entry.name;
        EXPECT_EQ(ToBytes(data), entry.stored) << entry.name;
        EXPECT_EQ(reader.GetValueType(entry.name), entry.type) << entry.name;
    }

    wxString text;
    EXPECT_TRUE(reader.QueryValue("text", text));
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(reader.QueryValue("empty text", text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(reader.QueryValue("beyond BMP", text));
    EXPECT_EQ(text, wxString(L"\U0001F600"));
    EXPECT_TRUE(reader.QueryValue("expand", text));
    EXPECT_EQ(text, "C:\\data\\x");
    // The last argument asks for the text as stored, without putting in the variable's value.
    EXPECT_TRUE(reader.QueryValue("expand", text, true));
    EXPECT_EQ(text, "%VANTOR_REGISTRY_TEST%\\x");
    long number = 0;
    EXPECT_TRUE(reader.QueryValue("number", &number));
    EXPECT_EQ(number, -2);
    // 42 is stored as 00 00 00 2A, and the number is read with the first byte lowest, which gives
    // 0x2A000000.
    EXPECT_TRUE(reader.QueryValue("big endian", &number));
    EXPECT_EQ(number, 0x2A000000); // the bytes as stored
    wxMemoryBuffer bytes;
    EXPECT_TRUE(reader.QueryValue("bytes", bytes));
    EXPECT_EQ(ToBytes(bytes), (Bytes{0, 1, 0xFF}));
    unsetenv("VANTOR_REGISTRY_TEST");
}

TEST_F(Registry, ReadsOfTheWrongTypeFailWithInvalidData)
{
    wxRegKey key(optionsKey);
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.SetValue("text", wxString("1")));
    ASSERT_TRUE(key.SetValue("number", 1L));
    const Bytes multi = Utf16(u"a\0\0"s);
    ASSERT_TRUE(key.SetRawValue("multi", wxRegKey::Type_Multi_String, multi.data(), multi.size()));
    // Raw writes do not check that the size suits the type, so a two-byte dword can be stored;
    // reading it as a number is what fails.
    const Bytes shortDword{1, 2};
    ASSERT_TRUE(key.SetRawValue("short", wxRegKey::Type_Dword, shortDword.data(), shortDword.size()));

    wxString text;
    long number;
    wxMemoryBuffer bytes;
    const struct {
        const char* what;
        std::function<bool()> read;
    } cases[] = {
        {"number as text", [&] { return key.QueryValue("number", text); }},
        {"multi-string as text", [&] { return key.QueryValue("multi", text); }},
        {"text as number", [&] { return key.QueryValue("text", &number); }},
        {"two-byte dword as number", [&] { return key.QueryValue("short", &number); }},
        {"text as bytes", [&] { return key.QueryValue("text", bytes); }},
    };
    for (const auto& entry : cases) {
        // Cleared so that the code checked below comes from this read and not from the row before.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(entry.read()) << entry.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << entry.what;
    }
}

TEST_F(Registry, NamesAreCaseInsensitiveAndKeepTheirCase)
{
    {
        wxRegKey key(L"HKLM\\Software\\Vantor\\Ärger");
        ASSERT_TRUE(key.Create());
        ASSERT_TRUE(key.SetValue("CrashDumpType", 1L));
        ASSERT_TRUE(key.SetValue("crashdumptype", 2L)); // the same value: its name keeps its first case
    }
    // Every part differs in case from the name it was created with, the non-ASCII letter included.
    wxRegKey other(L"hklm\\SOFTWARE\\vantor\\äRGER");
    EXPECT_TRUE(other.Exists());
    long value = 0;
    EXPECT_TRUE(other.QueryValue("CRASHDUMPTYPE", &value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(ValueNames(other), std::vector<wxString>{"CrashDumpType"});

    wxRegKey parent("HKLM\\software\\VANTOR");
    EXPECT_EQ(SubkeyNames(parent), std::vector<wxString>{L"Ärger"});
    // With true an existing key is simply opened, and neither gains a twin nor takes the new
    // spelling; with false its existence is an error.
    ASSERT_TRUE(wxRegKey(L"HKLM\\SOFTWARE\\VANTOR\\ÄRGER").Create(true));
    EXPECT_EQ(SubkeyNames(parent), std::vector<wxString>{L"Ärger"});
    EXPECT_FALSE(wxRegKey(L"HKLM\\Software\\vantor\\ärger").Create(false));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST_F(Registry, RootsHaveLongAndShortNames)
{
    // Any spelling of a root gives the same two names, and a trailing backslash is dropped.
    const struct {
        const char* fullName;
        const char* shortName;
        const char* longName;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\\Software\\a", "HKLM\\Software\\a", "HKEY_LOCAL_MACHINE\\Software\\a"},
        {"hklm\\Software\\a\\", "HKLM\\Software\\a", "HKEY_LOCAL_MACHINE\\Software\\a"},
        {"HKEY_CURRENT_USER\\Software\\a", "HKCU\\Software\\a", "HKEY_CURRENT_USER\\Software\\a"},
        {"HKU", "HKU", "HKEY_USERS"},
    };
    for (const auto& entry : cases) {
        wxRegKey key(entry.fullName);
        EXPECT_EQ(key.GetName(), entry.shortName);
        EXPECT_EQ(key.GetName(false), entry.longName);
    }
    EXPECT_EQ(wxRegKey(wxRegKey::HKLM, "Software\\a").GetName(), "HKLM\\Software\\a");

    wxRegKey machine("HKEY_LOCAL_MACHINE\\Software\\a");
    ASSERT_TRUE(machine.Create());
    ASSERT_TRUE(machine.SetValue("ConfigPath", wxString("C:\\Config")));
    EXPECT_TRUE(wxRegKey("HKLM\\Software\\a").HasValue("configpath"));
    struct stat info;
    // On disk names are folded to upper case, with "k" before keys and "v" before values:
    // ConfigPath in Software\a is kSOFTWARE/kA/vCONFIGPATH. The spelling first used has to be kept
    // elsewhere.
    EXPECT_EQ(stat(root.Posix("var/lib/windows/registry/machine/kSOFTWARE/kA/vCONFIGPATH").c_str(), &info), 0);

    // A root that does not exist is accepted by the constructor and fails on use.
    wxRegKey unknown("HKXX\\Software");
    EXPECT_FALSE(unknown.Exists());
    EXPECT_FALSE(unknown.Create());
    EXPECT_EQ(GetLastError(), ERROR_BADKEY);
}

TEST_F(Registry, CurrentUserIsTheCallersHiveBelowUsers)
{
    const std::string hive = Narrow(CurrentUserHiveName());
    wxRegKey user("HKCU\\Software\\vantor");
    ASSERT_TRUE(user.Create());
    ASSERT_TRUE(user.SetValue("Proxy", wxString("none")));

    wxString proxy;
    // HKCU is another way into the caller's hive below HKEY_USERS, so a value written through one
    // is found through the other.
    EXPECT_TRUE(wxRegKey("HKEY_USERS\\" + hive + "\\Software\\vantor").QueryValue("proxy", proxy));
    EXPECT_EQ(proxy, "none");
    // Only the canonical name: a case-folded twin would be a second hive.
    EXPECT_FALSE(wxRegKey("HKU\\" + wxString(hive).Lower()).Exists());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    wxRegKey users("HKU");
    EXPECT_EQ(SubkeyNames(users), std::vector<wxString>{hive});
    // HKEY_USERS holds hives only; it takes no values itself, even from its owner.
    EXPECT_FALSE(users.SetValue("x", 1L));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    struct stat info;
    ASSERT_EQ(stat(root.Posix("var/lib/windows/registry/users/" + hive).c_str(), &info), 0);
    // The hive is closed to other users, while the folder of all hives lets them pass through but
    // not add entries.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(stat(root.Posix("var/lib/windows/registry/users").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    // Create makes missing keys inside a hive, but not a missing hive of another user.
    EXPECT_FALSE(wxRegKey("HKU\\uid-424242\\Software").Create());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, DefaultValueAndUnusualNames)
{
    wxRegKey key(optionsKey);
    ASSERT_TRUE(key.Create());
    // Names that are awkward as file names: the empty one is the default value, "." and ".." would
    // name folders, a slash would split the path, and a leading dot looks like a work file.
    const std::vector<wxString> names = {"", ".", "..", "a/b", "a\\b", "100%", "name", ".hidden", "Both"};
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(key.SetValue(names[i], long(i))) << names[i];
    // A key beside a value of the same name; the two have separate files, so deleting the value
    // below must leave the key.
    ASSERT_TRUE(wxRegKey(wxString(optionsKey) + "\\Both").Create());

    wxRegKey reader(optionsKey);
    for (size_t i = 0; i < names.size(); ++i) {
        long value = -1;
        EXPECT_TRUE(reader.QueryValue(names[i], &value)) << names[i];
        EXPECT_EQ(value, long(i)) << names[i];
    }
    // The order is sorted without regard to case and not that of writing: "Both" follows "a\b"
    // although B comes before a in ASCII.
    EXPECT_EQ(ValueNames(reader), (std::vector<wxString>{"", ".", "..", ".hidden", "100%", "a/b", "a\\b", "Both", "name"}));
    EXPECT_EQ(SubkeyNames(reader), std::vector<wxString>{"Both"});
    ASSERT_TRUE(reader.DeleteValue("Both"));
    EXPECT_TRUE(reader.HasSubKey("both"));
    EXPECT_FALSE(reader.HasValue("both"));
}

TEST_F(Registry, MissingKeysAndValuesFailWithFileNotFound)
{
    wxRegKey existing(optionsKey);
    ASSERT_TRUE(existing.Create());
    wxRegKey missing("HKLM\\Software\\vantor\\none");
    wxString text;
    long number;
    // These calls fail alike whether the value, the key or the whole hive is missing, so callers
    // need handle just one code.
    const struct {
        const char* what;
        std::function<bool()> call;
    } cases[] = {
        {"open missing key", [&] { return missing.Open(wxRegKey::Read); }},
        {"exists of missing key", [&] { return missing.Exists(); }},
        {"write into missing key", [&] { return missing.SetValue("x", 1L); }},
        {"query in missing key", [&] { return missing.QueryValue("x", text); }},
        {"query missing value", [&] { return existing.QueryValue("x", &number); }},
        {"has missing value", [&] { return existing.HasValue("x"); }},
        {"delete missing value", [&] { return existing.DeleteValue("x"); }},
        {"missing hive", [&] { return wxRegKey("HKU\\nobody\\Software").Exists(); }},
    };
    for (const auto& entry : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(entry.call()) << entry.what;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << entry.what;
    }
    // A type query has no success flag: Type_None and the last error together tell that the value
    // is absent.
    EXPECT_EQ(existing.GetValueType("x"), wxRegKey::Type_None);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(missing.DeleteSelf()); // already gone counts as deleted
}

TEST_F(Registry, DeletesKeysRecursively)
{
    wxRegKey deep("HKLM\\Software\\vantor\\a\\b\\c");
    // Makes the missing keys a and b on the way to c.
    ASSERT_TRUE(deep.Create());
    ASSERT_TRUE(deep.SetValue("v", 1L));
    ASSERT_TRUE(wxRegKey("HKLM\\Software\\vantor\\a").SetValue("w", 2L));

    wxRegKey parent("HKLM\\Software\\vantor");
    // Deletes a with everything below it, found under another case.
    ASSERT_TRUE(parent.DeleteKey("A"));
    EXPECT_FALSE(parent.HasSubkeys());
    EXPECT_FALSE(wxRegKey("HKLM\\Software\\vantor\\a\\b").Exists());
    // What remains is the file with the key's own spelling, so no part of the deleted tree is left
    // under a visible name.
    EXPECT_EQ(VisibleEntries(root.Posix("var/lib/windows/registry/machine/kSOFTWARE/kVANTOR")),
              std::vector<std::string>{"name"});

    // A key open while it is deleted reports so, as on Windows.
    EXPECT_FALSE(deep.SetValue("v", 3L));
    EXPECT_EQ(GetLastError(), ERROR_KEY_DELETED);

    // The top-level Software key is protected: deletion is refused and nothing in it goes.
    EXPECT_FALSE(wxRegKey("HKLM\\Software").DeleteSelf());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(wxRegKey("HKLM\\Software").Exists());
}

TEST_F(Registry, EnumerationAndKeyInfo)
{
    wxRegKey key(optionsKey);
    ASSERT_TRUE(key.Create());
    for (const char* name : {"b", "A", "ccc"})
        ASSERT_TRUE(key.SetValue(name, wxString(name)));
    for (const char* name : {"Sub2", "sub1"})
        ASSERT_TRUE(wxRegKey(wxString(optionsKey) + "\\" + name).Create());

    size_t subkeys = 0, maxKeyLength = 0, values = 0, maxValueLength = 0;
    // Lengths count characters: 4 for "Sub2", 3 for "ccc".
    ASSERT_TRUE(key.GetKeyInfo(&subkeys, &maxKeyLength, &values, &maxValueLength));
    EXPECT_EQ(subkeys, 2u);
    EXPECT_EQ(maxKeyLength, 4u);
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(maxValueLength, 3u);
    EXPECT_TRUE(key.HasValues());
    EXPECT_TRUE(key.HasSubkeys());

    // Deleting what is enumerated does not disturb the enumeration.
    wxString name;
    long index;
    std::vector<wxString> seen;
    // Each value is deleted while the loop stands on it. Counting positions in the shrinking list
    // would skip "b", which moves to the first place once "A" is gone.
    for (bool more = key.GetFirstValue(name, index); more; more = key.GetNextValue(name, index)) {
        seen.push_back(name);
        EXPECT_TRUE(key.DeleteValue(name));
    }
    // Left by the GetNextValue that ended the loop, so it is checked before other registry calls.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(seen, (std::vector<wxString>{"A", "b", "ccc"}));
    EXPECT_FALSE(key.HasValues());
    EXPECT_EQ(SubkeyNames(key), (std::vector<wxString>{"sub1", "Sub2"}));
}

TEST_F(Registry, LeftoversOfInterruptedWritesAreNeverKeysOrValues)
{
    wxRegKey key(optionsKey);
    ASSERT_TRUE(key.Create());
    const std::string folder = "var/lib/windows/registry/machine/kSOFTWARE/kVANTOR/kOPTIONS/";
    // A value file, a new key's folder and a deleted key's folder, each stopped halfway. The
    // leading dot is what keeps them out of the listing.
    root.WriteFile(folder + ".t999-0", "torn");
    root.WriteFile(folder + ".n999-1/name", "half-made");
    root.WriteFile(folder + ".d999-2/name", "half-deleted");
    EXPECT_FALSE(key.HasValues());
    EXPECT_FALSE(key.HasSubkeys());
}

TEST_F(Registry, ReadOnlyKeyReopensForWriting)
{
    ASSERT_TRUE(wxRegKey(optionsKey).Create());
    wxRegKey key(optionsKey);
    ASSERT_TRUE(key.Open(wxRegKey::Read));
    // The key was opened for reading; writing has to reopen it with more rights, and the key must
    // then still read.
    EXPECT_TRUE(key.SetValue("x", 5L));
    long value = 0;
    EXPECT_TRUE(key.QueryValue("x", &value));
    EXPECT_EQ(value, 5);
}

TEST_F(Registry, OrdinaryUserReadsMachineKeysAndWritesOwnHive)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    wxRegKey machine(optionsKey);
    ASSERT_TRUE(machine.Create());
    ASSERT_TRUE(machine.SetValue("quibfactor", 7L));
    // Made by root beforehand, because an ordinary user may not make a hive.
    ASSERT_TRUE(CreateUserHive(GetUserSid(nobody), nobody, nobody));

    const pid_t child = RunChild([&] {
        if (!BecomeNobody())
            return false;
        // Created after the change of user, so the key is opened with that user's rights and not
        // with a handle of root's.
        wxRegKey key(optionsKey);
        long value = 0;
        const bool reads = key.QueryValue("quibfactor", &value) && value == 7;
        // The last error is read right after the refused call, before another call can replace it.
        const bool writeRefused = !key.SetValue("quibfactor", 8L) && GetLastError() == ERROR_ACCESS_DENIED;
        const bool createRefused = !wxRegKey("HKLM\\Software\\other").Create() && GetLastError() == ERROR_ACCESS_DENIED;
        wxRegKey user("HKCU\\Software\\vantor");
        const bool ownHive = user.Create() && user.SetValue("quibfactor", 9L);
        return reads && writeRefused && createRefused && ownHive;
    });
    EXPECT_TRUE(ExitedCleanly(child));
    long value = 0;
    // Root reads the user's value back through HKEY_USERS, which shows that HKCU in the child
    // meant that user's hive.
    EXPECT_TRUE(wxRegKey("HKU\\" + GetUserSid(nobody) + "\\Software\\vantor").QueryValue("quibfactor", &value));
    EXPECT_EQ(value, 9);
}

// A key that a group may write holds its members' values beside root's; a
// read of root's word takes only a value root wrote under that name, never
// one a member wrote, renamed or linked there.
TEST_F(Registry, ASystemValueIsOneRootWroteUnderItsName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const gid_t members = nobody;
    wxRegKey key(optionsKey);
    // Gives the group write access to the key, so the child below can add, replace and rename
    // values in it.
    ASSERT_TRUE(key.SetAccess(ObjectAccess::AdministratorsEveryoneReads, members));
    for (const char* name : {"proxy", "admingroup", "bhostsource"})
        ASSERT_TRUE(key.SetValue(name, wxString("root's ") + name));
    ASSERT_TRUE(key.SetValue("proxytype", 1L));
    const std::string folder = root.Posix("var/lib/windows/registry/machine/kSOFTWARE/kVANTOR/kOPTIONS/");
    // Made while links to others' files were allowed.
    ASSERT_EQ(link((folder + "vBHOSTSOURCE").c_str(), (folder + "vBHOST").c_str()), 0);

    const pid_t member = RunChild([&] {
        // Joins the group before dropping root; setgroups would fail afterwards.
        if (setgroups(1, &members) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            return false;
        wxRegKey own(optionsKey);
        // Three ways to mislead a reader: a new value, a replaced one, and root's own file moved
        // to another name. Renaming needs write access to the folder only, so the moved file still
        // belongs to root.
        return own.SetValue("thost", "member's thost") && own.SetValue("proxytype", 4L) &&
               rename((folder + "vADMINGROUP").c_str(), (folder + "vTEMPDIR").c_str()) == 0;
    });
    ASSERT_TRUE(ExitedCleanly(member));

    wxRegKey reader(optionsKey);
    wxString text;
    EXPECT_TRUE(reader.QuerySystemValue("proxy", text));
    EXPECT_EQ(text, "root's proxy");
    // In turn written by the member, renamed from "admingroup" and linked from "bhostsource". The
    // ordinary read succeeds, so the refusal comes from the check on who wrote the value and under
    // what name.
    for (const char* name : {"thost", "tempdir", "bhost"}) {
        EXPECT_FALSE(reader.QuerySystemValue(name, text)) << name;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << name;
        EXPECT_TRUE(reader.QueryValue(name, text)) << name << ": an ordinary read takes anyone's value";
    }
    long number = 0;
    EXPECT_FALSE(reader.QuerySystemValue("proxytype", &number));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The rename took this value away, so it is missing and not refused.
    EXPECT_FALSE(reader.QuerySystemValue("admingroup", text));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Writing again as root replaces the member's value, and the name counts as root's once more.
    ASSERT_TRUE(reader.SetValue("proxytype", 2L));
    EXPECT_TRUE(reader.QuerySystemValue("proxytype", &number));
    EXPECT_EQ(number, 2);
}

// A user may not make hives, neither their own nor one for another SID (or a
// case-folded twin of one) that root would then read; what was planted while
// the folder of all hives was open to everyone is never read.
TEST_F(Registry, AUserCannotPlantAHiveThatRootReads)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(wxRegKey(optionsKey).Create()); // makes the registry's folders
    const std::string users = root.Posix("var/lib/windows/registry/users/");
    const std::wstring victim = GetUserSid(1000);
    // Tries to make hive folders with an Environment key under a user's SID, its lower-case twin
    // and that of the system account. The result is true if at least one succeeded.
    const auto plantAll = [&] {
        bool planted = false;
        for (const std::wstring& name : {victim, Lower(victim), Lower(std::wstring(LocalSystemSid))}) {
            const std::string hive = users + Narrow(name);
            // The earlier result stands last, so that the folders are tried for each name even
            // after one has succeeded.
            planted = (mkdir(hive.c_str(), 0700) == 0 && mkdir((hive + "/kENVIRONMENT").c_str(), 0700) == 0) || planted;
        }
        return planted;
    };
    const pid_t refused = RunChild([&] {
        if (!BecomeNobody())
            return false;
        const bool ownRefused = !wxRegKey("HKCU\\Software").Create() && GetLastError() == ERROR_ACCESS_DENIED;
        const bool otherRefused = !CreateUserHive(victim, nobody, nobody) && GetLastError() == ERROR_ACCESS_DENIED;
        // Going round the registry with plain mkdir has to fail as well, which rests on the mode
        // of the folder itself.
        return ownRefused && otherRefused && !plantAll();
    });
    EXPECT_TRUE(ExitedCleanly(refused));
    EXPECT_TRUE(VisibleEntries(users).empty());

    // As it was once: everyone could add hives.
    ASSERT_EQ(chmod(users.c_str(), 01777), 0);
    // The same attempt now succeeds, so the checks below deal with hives that are really there.
    const pid_t planter = RunChild([&] { return BecomeNobody() && plantAll(); });
    EXPECT_TRUE(ExitedCleanly(planter));
    // The proper name is found but belongs to the wrong user, hence a refusal. The lower-case twin
    // is not a valid hive name and is treated as absent.
    EXPECT_FALSE(wxRegKey("HKU\\" + victim + "\\Environment").Exists());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(wxRegKey("HKU\\" + Lower(victim) + "\\Environment").Exists());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    wxRegKey hives("HKU");
    EXPECT_TRUE(SubkeyNames(hives).empty());
    // Root's own hive is made beside the twin, and the folder closed again.
    wxRegKey own("HKCU\\Software");
    ASSERT_TRUE(own.Create());
    // Root's HKCU is the hive of the system account, and the planted lower-case twin is not listed
    // beside it.
    EXPECT_EQ(SubkeyNames(hives), std::vector<wxString>{wxString(LocalSystemSid)});
    struct stat info;
    ASSERT_EQ(stat(users.c_str(), &info), 0);
    // Making the hive took write access away from others again: 01777 became 0755.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// What a user can put into their own hive neither hangs, floods nor steers
// root: links are not followed, pipes not opened for reading, and a value
// larger than the registry holds is an error.
TEST_F(Registry, AUsersOwnHiveCannotHangOrSteerRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a hive away";
    ASSERT_TRUE(wxRegKey(optionsKey).Create());
    // The bait: a machine value that the links planted below point to and that must not come out
    // through the user's hive.
    ASSERT_TRUE(wxRegKey(optionsKey).SetValue("secret", 42L));
    const std::wstring sid = GetUserSid(nobody);
    ASSERT_TRUE(CreateUserHive(sid, nobody, nobody));
    const wxString environmentKey = "HKU\\" + sid + "\\Environment";
    wxRegKey environment(environmentKey);
    ASSERT_TRUE(environment.Create());
    ASSERT_TRUE(environment.SetValue("TEMP", wxString("C:\\tmp")));
    const std::string hive = root.Posix("var/lib/windows/registry/users/" + Narrow(sid));
    const std::string machineOptions = root.Posix("var/lib/windows/registry/machine/kSOFTWARE/kVANTOR/kOPTIONS");
    // A real value was written first, so a pipe now stands exactly where the registry looks for
    // TEMP. Opening it plainly for reading would wait until some process opened it for writing.
    ASSERT_EQ(unlink((hive + "/kENVIRONMENT/vTEMP").c_str()), 0);
    ASSERT_EQ(mkfifo((hive + "/kENVIRONMENT/vTEMP").c_str(), 0666), 0);
    ASSERT_EQ(symlink((machineOptions + "/vSECRET").c_str(), (hive + "/kENVIRONMENT/vLINK").c_str()), 0);
    const int huge = open((hive + "/kENVIRONMENT/vHUGE").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(huge, 0);
    // 256 << 20 is 268435456 bytes, far more than a read may load.
    ASSERT_EQ(ftruncate(huge, off_t(256) << 20), 0); // sparse: it takes no room
    close(huge);
    // A link in place of a key, leading to the folder that holds the secret.
    ASSERT_EQ(symlink(machineOptions.c_str(), (hive + "/kOPTIONS").c_str()), 0);
    ASSERT_EQ(mkdir((hive + "/kPIPED").c_str(), 0755), 0);
    // A pipe where the key's spelling is kept, so that even listing the keys could hang.
    ASSERT_EQ(mkfifo((hive + "/kPIPED/name").c_str(), 0666), 0);

    wxRegKey reader(environmentKey);
    wxString text;
    // Each trap has its own code: a pipe is denied, a link cannot be resolved, and a huge file is
    // too large.
    EXPECT_FALSE(reader.QueryValue("TEMP", text));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    long number = 0;
    EXPECT_FALSE(reader.QueryValue("link", &number));
    EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
    wxMemoryBuffer bytes;
    EXPECT_FALSE(reader.QueryValue("huge", bytes));
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(ValueNames(reader), std::vector<wxString>{"HUGE"}) << "a link or a pipe is no value";
    EXPECT_FALSE(wxRegKey("HKU\\" + sid + "\\Options").HasValue("secret"));
    wxRegKey user("HKU\\" + sid);
    // The name file of PIPED cannot be read, so the key appears under its folded folder name. The
    // linked Options key is not listed at all.
    EXPECT_EQ(SubkeyNames(user), (std::vector<wxString>{"Environment", "PIPED"}));

    // Nothing larger than the registry reads back is written either.
    EXPECT_FALSE(environment.SetValue("big", ToBuffer(Bytes(1024 * 1024))));
    // 1024 * 1024 bytes of data are already over the limit.
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
}

TEST_F(Registry, HiveOwnedBySomeoneElseIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    const std::string hiveName = Narrow(CurrentUserHiveName());
    const std::string hive = root.Posix("var/lib/windows/registry/users/" + hiveName);
    // Lays the hive out by hand, before the registry has made one.
    root.WriteFile("var/lib/windows/registry/users/" + hiveName + "/kSOFTWARE/name", "Software");
    // Only the top folder changes hands; kSOFTWARE inside still belongs to root. The refusal
    // therefore follows from the owner of the hive folder.
    ASSERT_EQ(chown(hive.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(wxRegKey("HKCU\\Software").Exists());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(wxRegKey("HKCU\\Software\\vantor").Create());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, ThreadsWritingTheSameKeyAllLand)
{
    constexpr int threadCount = 8;
    constexpr int valuesPerThread = 20;
    std::vector<std::thread> threads;
    // One slot per thread, all made before the threads start, so they can count without a lock.
    std::vector<int> failures(threadCount, 0);
    for (int t = 0; t < threadCount; ++t) {
        // t is taken by value, because the loop changes it while threads are already running.
        threads.emplace_back([t, &failures] {
            wxRegKey key("HKLM\\Software\\vantor\\shared\\deep");
            // All threads race to make the same two keys; losing that race must still count as
            // success.
            failures[t] += !key.Create();
            for (int i = 0; i < valuesPerThread; ++i)
                failures[t] += !key.SetValue(wxString::Format("t%d-%d", t, i), long(i));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(threadCount, 0));
    size_t values = 0;
    ASSERT_TRUE(wxRegKey("HKLM\\Software\\vantor\\shared\\deep").GetKeyInfo(nullptr, nullptr, &values, nullptr));
    // 8 * 20 = 160 different names; a smaller number would mean that one write undid another.
    EXPECT_EQ(values, size_t(threadCount * valuesPerThread));
}

TEST_F(Registry, TwoProcessesWritingTheSameKeyBothLand)
{
    // Holds both children back until they exist, so that their writes overlap and do not run one
    // after the other.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const auto writer = [&](const char* name) {
        return [&gate, name] {
            // Each child has inherited a copy of the write end. The read below ends only when the
            // last copy is closed, so keeping its own would block the child forever.
            close(gate[1]);
            char ignored;
            (void)!read(gate[0], &ignored, 1); // returns when the parent closes the gate
            wxRegKey key("HKLM\\Software\\vantor\\race\\a\\b");
            bool ok = key.Create();
            for (long i = 0; i <= 100; ++i)
                ok = key.SetValue(name, i) && key.SetValue(wxString::Format("%s-%ld", name, i), wxString(name)) && ok;
            return ok;
        };
    };
    const pid_t first = RunChild(writer("first"));
    const pid_t second = RunChild(writer("second"));
    close(gate[0]);
    close(gate[1]);
    EXPECT_TRUE(ExitedCleanly(first));
    EXPECT_TRUE(ExitedCleanly(second));

    wxRegKey key("HKLM\\Software\\vantor\\race\\a\\b");
    for (const char* name : {"first", "second"}) {
        long value = 0;
        EXPECT_TRUE(key.QueryValue(name, &value));
        EXPECT_EQ(value, 100);
    }
    size_t values = 0;
    ASSERT_TRUE(key.GetKeyInfo(nullptr, nullptr, &values, nullptr));
    // Two counters and 101 numbered values, 0 to 100, from each process: 2 + 202 = 204.
    EXPECT_EQ(values, 2u + 2u * 101u);
    wxRegKey race("HKLM\\Software\\vantor\\race");
    // Both processes raced to make "a", and it may be there only once.
    EXPECT_EQ(SubkeyNames(race), std::vector<wxString>{"a"});
}

// The size of each version of the value follows from its fill byte, so a
// reader can tell a whole version from a torn one.
Bytes Version(BYTE fill)
{
    // Fill 1 gives 262144 + 97 = 262241 bytes, fill 200 gives 281544. Mixed bytes or a wrong
    // length both show up in the comparison.
    return Bytes(256 * 1024 + fill * 97, fill);
}

TEST_F(Registry, ReaderNeverSeesATornValue)
{
    wxRegKey key(optionsKey);
    ASSERT_TRUE(key.Create());
    // Version 0 is in place before the writer starts, so a reader finds a value from its first
    // read on.
    ASSERT_TRUE(key.SetValue("blob", ToBuffer(Version(0))));
    const pid_t writer = RunChild([] {
        wxRegKey key(optionsKey);
        bool ok = true;
        for (int round = 1; round <= 200; ++round)
            ok = key.SetValue("blob", ToBuffer(Version(BYTE(round)))) && ok;
        return ok;
    });
    int reads = 0;
    int torn = 0;
    int status = 0;
    // The call returns 0 while the writer runs; when it has ended, the same call collects its
    // status and ends the loop.
    while (waitpid(writer, &status, WNOHANG) == 0) {
        wxRegKey reader(optionsKey);
        wxMemoryBuffer data;
        // The value may not be missing either, not even for the moment in which one version
        // replaces another.
        ASSERT_TRUE(reader.QueryValue("blob", data)) << GetLastError();
        const Bytes bytes = ToBytes(data);
        // The first byte tells which version to expect. Emptiness is tested first, because front()
        // needs at least one byte.
        torn += bytes.empty() || bytes != Version(bytes.front());
        ++reads;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    wxMemoryBuffer last;
    // Read through the key opened before the writer started, which must see the last round.
    ASSERT_TRUE(key.QueryValue("blob", last));
    EXPECT_EQ(ToBytes(last), Version(200));
}

TEST_F(Registry, DeletingAKeyWhileAnotherProcessWritesLeavesNoKey)
{
    wxRegKey parent("HKLM\\Software\\vantor");
    ASSERT_TRUE(parent.Create());
    const pid_t writer = RunChild([] {
        for (int round = 0; round < 200; ++round) {
            // A new key object each round, so that the path is looked up again after a deletion.
            wxRegKey victim("HKLM\\Software\\vantor\\victim\\inner");
            // Either call may lose the race against the deletion; that is fine.
            if (victim.Create())
                victim.SetValue("round", long(round));
        }
        return true;
    });
    int status = 0;
    // Deletion must succeed at whatever point the writer is, also when the key is not there at the
    // moment.
    while (waitpid(writer, &status, WNOHANG) == 0)
        EXPECT_TRUE(parent.DeleteKey("victim"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The writer's last round may have come after the last deletion in the loop; this one runs
    // with no writer left, so nothing may remain.
    ASSERT_TRUE(parent.DeleteKey("victim"));
    EXPECT_FALSE(parent.HasSubkeys());
    // Half-deleted folders under dot names do not count here; a visible one would come back as a
    // key.
    EXPECT_EQ(VisibleEntries(root.Posix("var/lib/windows/registry/machine/kSOFTWARE/kVANTOR")),
              std::vector<std::string>{"name"});
}

// Counts the open descriptors of this process whose link text names an inotify instance.
size_t InotifyInstances()
{
    size_t count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(folder)) {
            char target[64] = {};
            const std::string link = "/proc/self/fd/"s + entry->d_name;
            // readlink adds no terminator; the zeroed buffer, filled to at most 63 characters,
            // supplies it. "." and ".." are folders, so readlink fails on them and they are passed
            // over.
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target) == "anon_inode:inotify")
                ++count;
        }
        closedir(folder);
    }
    return count;
}

// The few inotify instances a user may hold are not spent per key: all
// watches of the process share one, also two keys on one folder, which keep
// their watches apart.
TEST_F(Registry, EveryWatchedKeyOfAProcessSharesOneInotifyInstance)
{
    // Held by pointer, so a key and its watch stay in place while the vector grows.
    std::vector<std::unique_ptr<wxRegKey>> keys;
    for (int i = 0; i < 40; ++i) {
        keys.push_back(std::make_unique<wxRegKey>(wxString::Format("HKLM\\Software\\vantor\\watched%d", i)));
        ASSERT_TRUE(keys.back()->Create());
        ASSERT_TRUE(keys.back()->WatchForChanges(false, REG_NOTIFY_CHANGE_LAST_SET));
    }
    wxRegKey twin("HKLM\\Software\\vantor\\watched7");
    // A second watch on the folder that keys[7] already watches. Within one instance inotify gives
    // both the same descriptor, so the registry has to tell them apart itself.
    ASSERT_TRUE(twin.WatchForChanges(false, REG_NOTIFY_CHANGE_LAST_SET));
    EXPECT_EQ(InotifyInstances(), 1u);

    ASSERT_TRUE(wxRegKey("HKLM\\Software\\vantor\\watched3").SetValue("x", 1L));
    // Keys 0 to 2 are asked first. Whatever they read from the shared instance, the event for key
    // 3 has to be kept for key 3.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(keys[size_t(i)]->HasChanged(), i == 3) << i;
    EXPECT_FALSE(twin.HasChanged());
    // Closing one of two keys on a folder must not remove the watch that the other still needs.
    keys[7]->Close();
    ASSERT_TRUE(wxRegKey("HKLM\\Software\\vantor\\watched7").SetValue("x", 1L));
    EXPECT_TRUE(twin.HasChanged()) << "the twin's watch outlives the closed key's";
}

// A forked child shares its parent's inotify instance until it makes its
// own: reading the shared one would take the parent's events.
TEST_F(Registry, AForkedChildWatchesOnItsOwnAndLeavesTheParentsChangesToIt)
{
    wxRegKey watched("HKLM\\Software\\vantor\\parent");
    ASSERT_TRUE(watched.Create());
    ASSERT_TRUE(watched.WatchForChanges(false, REG_NOTIFY_CHANGE_LAST_SET));
    // Starts with the parent's inotify descriptor already open, since fork copies it.
    const pid_t child = RunChild([] {
        wxRegKey own("HKLM\\Software\\vantor\\child");
        const bool watching = own.Create() && own.WatchForChanges(false, REG_NOTIFY_CHANGE_LAST_SET);
        // Both keys change. If the child read from the inherited instance, its own check would
        // also take the event meant for the parent.
        const bool wrote = wxRegKey("HKLM\\Software\\vantor\\parent").SetValue("x", 1L) &&
                           wxRegKey("HKLM\\Software\\vantor\\child").SetValue("x", 1L);
        return watching && wrote && own.HasChanged();
    });
    ASSERT_TRUE(ExitedCleanly(child));
    // Asked after the child has ended, so an event the child had taken would be missing here.
    EXPECT_TRUE(watched.HasChanged());
}

} // namespace
