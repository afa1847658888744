/*
 * Tests the shell namespace from item id lists up to folders, icons and classes registered by a
 * module. The fixture builds a small machine under a temporary root, with a drive map, a user
 * account and some files, and the tests reach it through Windows paths. Most go the same way: a
 * name is parsed into an item id list, the desktop folder binds that list to a folder, and the
 * folder's children are listed and compared as text. The drive map and the account source are
 * shared by the whole process, so the fixture sets them up before a test begins.
 */
#include "platform/com/class_loader.h"
#include "platform/com/com_pointer.h"
#include "platform/drives/drive_map.h"
#include "platform/environment/user_accounts.h"
#include "platform/files/files.h"
#include "platform/registry/reg_key.h"
#include "platform/shell/shell.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const wchar_t TestClassText[] = L"{6B3F2A10-4C5D-4E6F-8A9B-0C1D2E3F4A5B}";

// Lets a unique_ptr release a list with ILFree. The deleter is not called for a null pointer, so
// an OwnedList may be empty.
struct ItemIdListFree {
    void operator()(LPITEMIDLIST list) const { ILFree(list); }
};
using OwnedList = std::unique_ptr<ITEMIDLIST, ItemIdListFree>;

// Gives an empty owner when the name does not parse; a caller that needs the reason passes result.
// The list starts as null so that a failed call leaves nothing to free.
OwnedList Parse(const std::wstring& name, HRESULT* result = nullptr)
{
    PIDLIST_ABSOLUTE list = nullptr;
    const HRESULT parsed = SHParseDisplayName(name.c_str(), nullptr, &list, 0, nullptr);
    if (result)
        *result = parsed;
    return OwnedList(list);
}

std::wstring PathOf(LPCITEMIDLIST list)
{
    wchar_t path[MAX_PATH];
    return SHGetPathFromIDListW(list, path) ? path : L"<none>";
}

std::wstring NameOf(IShellFolder* folder, LPCITEMIDLIST item, SHGDNF flags)
{
    STRRET name;
    if (FAILED(folder->GetDisplayNameOf(item, flags, &name)))
        return L"<failed>";
    wchar_t* text = nullptr;
    // A STRRET can hold its text in several forms, one of them an offset into the item, which is
    // why the item is passed too. The string that comes back is allocated and must be freed with
    // CoTaskMemFree.
    StrRetToStrW(&name, item, &text);
    std::wstring result = text;
    CoTaskMemFree(text);
    return result;
}

// Keeps the order of the enumeration. A folder that cannot be enumerated gives the single name
// <failed>, which no expected list contains, so it is not mistaken for an empty folder.
std::vector<std::wstring> ChildNames(IShellFolder* folder, SHCONTF flags, SHGDNF nameFlags = SHGDN_INFOLDER)
{
    std::vector<std::wstring> names;
    ComPointer<IEnumIDList> items;
    if (FAILED(folder->EnumObjects(nullptr, flags, reinterpret_cast<IEnumIDList**>(items.Out()))))
        return {L"<failed>"};
    PITEMID_CHILD child;
    // Each child handed out belongs to the caller, hence ILFree in every round. Next returns
    // something other than S_OK at the end.
    while (items->Next(1, &child, nullptr) == S_OK) {
        names.push_back(NameOf(folder, child, nameFlags));
        ILFree(child);
    }
    return names;
}

// Binds from the desktop because parsed lists are absolute and start there. The result is null
// when the name does not parse or the bind fails, so callers check Get() before using it.
ComPointer<IShellFolder> Bind(const std::wstring& name)
{
    ComPointer<IShellFolder> desktop;
    SHGetDesktopFolder(reinterpret_cast<IShellFolder**>(desktop.Out()));
    ComPointer<IShellFolder> folder;
    const OwnedList list = Parse(name);
    if (list)
        desktop->BindToObject(list.get(), nullptr, IID_IShellFolder, folder.Out());
    return folder;
}

void SetDefaultValue(const std::wstring& keyName, const std::wstring& value)
{
    wxRegKey key(keyName);
    // A failed ASSERT_TRUE returns from this helper only; the test is marked as failed, but its
    // caller goes on.
    ASSERT_TRUE(key.Create() && key.SetValue("", wxString(value))) << keyName;
}

// A machine with drive D:, a share, the user's folder and a few files.
class ShellTest : public ::testing::Test {
protected:
    ShellTest()
    {
        root.WriteFile("data\\docs\\readme", "r");
        root.WriteFile("data\\docs\\setup.exe", "12345");
        root.WriteFile("data\\.hidden", "");
        root.WriteFile("data\\sub\\inner\\x", "");
        root.WriteFile("srv\\d\\report.txt", "d");
        root.WriteFile("net\\share\\shared.txt", "s");
        root.WriteFile("home\\ann\\notes.txt", "n");
        // Maps D: and the share \\srv\share to folders of the root. The map has to be reloaded
        // after the file is written for the new entries to count.
        root.WriteFile("etc\\drivemap", "D: " + root.Posix("srv\\d") + "\n\\\\srv\\share " + root.Posix("net\\share") + "\n");
        ReloadDriveMap();
        const std::string home = root.Posix("home\\ann");
        // The account carries the ids of the running process. The lambda copies home because it is
        // called after this constructor has returned.
        SetUserAccountSource([home] { return std::vector<UserAccount>{{"ann", geteuid(), getegid(), home}}; });
    }
    ~ShellTest() override
    {
        // Runs while root still exists, as members are destroyed after this body. The account
        // source is reset because it would otherwise keep naming this test's home folder in later
        // tests.
        CoFreeUnusedLibraries();
        SetUserAccountSource({});
    }

    // The test class's module in a folder of C:, registered for the user.
    std::wstring InstallTestClass(mode_t folderMode = 0755)
    {
        std::filesystem::create_directories(root.Posix("bin"));
        std::filesystem::copy_file(TEST_NAMESPACE_CLASS, root.Posix("bin\\nsclass.dll"),
                                   std::filesystem::copy_options::overwrite_existing);
        chmod(root.Posix("bin\\nsclass.dll").c_str(), 0755);
        // The folder's mode is what the tests vary: with 0755 the module loads, with 0775 it is
        // refused, while the module file itself stays at 0755.
        chmod(root.Posix("bin").c_str(), folderMode);
        const std::wstring key = std::wstring(L"HKCU\\Software\\Classes\\CLSID\\") + TestClassText;
        SetDefaultValue(key, L"Test folder");
        SetDefaultValue(key + L"\\DefaultIcon", L"C:\\bin\\nsclass.dll,-7");
        SetDefaultValue(key + L"\\InProcServer32", L"C:\\bin\\nsclass.dll");
        return L"C:\\bin\\nsclass.dll";
    }

    TestRoot root;
};

} // namespace

TEST(ItemIdList, CombinesClonesAndCompares)
{
    OwnedList a(MakeItemId("ab")), b(MakeItemId("xyz"));
    // An item is a two-byte length followed by its data, and a two-byte terminator ends the list:
    // "ab" takes 2 + 2, plus 2, which makes 6.
    EXPECT_EQ(ILGetSize(a.get()), 2u + 2 + 2);
    OwnedList both(ILCombine(a.get(), b.get()));
    // Combining keeps one terminator: 4 for "ab", 5 for "xyz" and 2 at the end make 11, not 6 + 7.
    EXPECT_EQ(ILGetSize(both.get()), 4u + 5 + 2);
    EXPECT_EQ(ItemIdBytes(ILFindLastID(both.get())), "xyz");
    OwnedList first(ILCloneFirst(both.get()));
    EXPECT_TRUE(ILIsEqual(first.get(), a.get()));
    EXPECT_FALSE(ILIsEqual(both.get(), a.get()));
    ASSERT_TRUE(ILRemoveLastID(both.get()));
    EXPECT_TRUE(ILIsEqual(both.get(), a.get()));
    ASSERT_TRUE(ILRemoveLastID(both.get()));
    EXPECT_TRUE(ILIsEmpty(both.get()));
    // An empty list has no last item to remove, so the call reports failure.
    EXPECT_FALSE(ILRemoveLastID(both.get()));
}

TEST_F(ShellTest, PathsRoundTripThroughItemIdLists)
{
    // D:\report.txt is the same file as C:\srv\d\report.txt, since D: is mapped below the root of
    // C:. It must come back under the drive it was parsed with.
    for (const std::wstring path : {L"C:\\data\\docs\\setup.exe", L"C:\\data\\sub\\inner", L"D:\\report.txt",
                                    L"\\\\srv\\share\\shared.txt", L"C:\\"}) {
        HRESULT result;
        const OwnedList list = Parse(path, &result);
        ASSERT_EQ(result, S_OK) << path;
        EXPECT_EQ(PathOf(list.get()), path);
    }
    HRESULT result;
    EXPECT_FALSE(Parse(L"C:\\data\\missing", &result));
    EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Q: is not in the drive map, so parsing fails at the drive already.
    EXPECT_FALSE(Parse(L"Q:\\x", &result));
    // The computer is a virtual folder: its class id parses to a list, but that list has no path.
    const OwnedList computer = Parse(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    ASSERT_TRUE(computer);
    EXPECT_EQ(PathOf(computer.get()), L"<none>");
}

TEST_F(ShellTest, DesktopHoldsComputerAndTheUsersFolder)
{
    ComPointer<IShellFolder> desktop;
    ASSERT_EQ(SHGetDesktopFolder(reinterpret_cast<IShellFolder**>(desktop.Out())), S_OK);
    EXPECT_EQ(ChildNames(desktop.Get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS),
              (std::vector<std::wstring>{L"Computer", L"ann"}));
    EXPECT_EQ(ChildNames(desktop.Get(), SHCONTF_FOLDERS, SHGDN_FORPARSING),
              (std::vector<std::wstring>{L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", L"C:\\home\\ann"}));

    // Only the user's folder is file system and storage and cannot be renamed.
    ComPointer<IEnumIDList> items;
    desktop->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, reinterpret_cast<IEnumIDList**>(items.Out()));
    std::vector<std::wstring> special;
    PITEMID_CHILD child;
    while (items->Next(1, &child, nullptr) == S_OK) {
        // The mask says which attributes are asked for, and the folder clears those the item
        // lacks. Equality below therefore needs the two wanted bits set and the other two cleared.
        SFGAOF attributes = SFGAO_FILESYSTEM | SFGAO_REMOVABLE | SFGAO_CANRENAME | SFGAO_STORAGE;
        LPCITEMIDLIST one[] = {child};
        desktop->GetAttributesOf(1, one, &attributes);
        if (attributes == (SFGAO_FILESYSTEM | SFGAO_STORAGE))
            special.push_back(NameOf(desktop.Get(), child, SHGDN_FORPARSING));
        ILFree(child);
    }
    EXPECT_EQ(special, std::vector<std::wstring>{L"C:\\home\\ann"});

    PIDLIST_ABSOLUTE drives = nullptr;
    ASSERT_EQ(SHGetFolderLocation(nullptr, CSIDL_DRIVES, nullptr, 0, &drives), S_OK);
    ComPointer<IShellFolder> computer;
    // The list for the computer is absolute, so the desktop can bind it directly.
    ASSERT_EQ(desktop->BindToObject(drives, nullptr, IID_IShellFolder, computer.Out()), S_OK);
    ILFree(drives);
    const auto names = ChildNames(computer.Get(), SHCONTF_FOLDERS);
    // Z: is "/" while C: is the test's root.
    ASSERT_EQ(names.size(), 3u);
    const std::string driveFolder = root.Posix("srv\\d");
    // The label is the drive letter with the mapped folder in parentheses. Index 1 is D:, between
    // C: and Z:; the mapped share is not listed as a drive.
    EXPECT_EQ(names[1], L"D: (" + std::wstring(driveFolder.begin(), driveFolder.end()) + L")");
    EXPECT_EQ(ChildNames(computer.Get(), SHCONTF_FOLDERS, SHGDN_FORPARSING),
              (std::vector<std::wstring>{L"C:\\", L"D:\\", L"Z:\\"}));
}

TEST_F(ShellTest, FileSystemFoldersListWhatTheFolderHolds)
{
    ComPointer<IShellFolder> drive = Bind(L"C:\\");
    ASSERT_TRUE(drive.Get());
    std::vector<std::wstring> expected;
    // ls -A gives an independent view of the root. It names dot files but not "." and "..", which
    // matches a listing with SHCONTF_INCLUDEHIDDEN.
    FILE* ls = popen(("ls -A " + root.Path()).c_str(), "r");
    char line[512];
    while (fgets(line, sizeof line, ls)) {
        std::string name(line);
        // fgets keeps the newline at the end of each line; it is not part of the name.
        name.pop_back();
        expected.emplace_back(name.begin(), name.end());
    }
    pclose(ls);
    auto listed = ChildNames(drive.Get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN);
    // The two listings may differ in order, so both are sorted before they are compared.
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    ComPointer<IShellFolder> data = Bind(L"C:\\data");
    ASSERT_TRUE(data.Get());
    // The one plain file in this folder is .hidden, so asking for non-folders finds nothing until
    // hidden items are included too.
    const struct {
        SHCONTF flags;
        std::set<std::wstring> names;
    } cases[] = {
        {SHCONTF_FOLDERS, {L"docs", L"sub"}},
        {SHCONTF_NONFOLDERS, {}},
        {SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, {L".hidden"}},
    };
    for (const auto& entry : cases) {
        const auto names = ChildNames(data.Get(), entry.flags);
        EXPECT_EQ(std::set<std::wstring>(names.begin(), names.end()), entry.names) << entry.flags;
    }
}

TEST_F(ShellTest, ItemsGiveTheirStoragePropertiesAndAttributes)
{
    ComPointer<IShellFolder> docs = Bind(L"C:\\data\\docs");
    ComPointer<IShellFolder2> docs2;
    ASSERT_EQ(docs->QueryInterface(IID_IShellFolder2, docs2.Out()), S_OK);
    PIDLIST_ABSOLUTE setup = nullptr;
    // Parsed by docs itself, the list is relative to that folder and is valid only with it or with
    // docs2, which is the same object. owned frees it, so setup must not be freed again.
    ASSERT_EQ(docs->ParseDisplayName(nullptr, nullptr, L"setup.exe", nullptr, &setup, nullptr), S_OK);
    OwnedList owned(setup);

    VARIANT value;
    const SHCOLUMNID size{FMTID_Storage, PID_STG_SIZE}, written{FMTID_Storage, PID_STG_WRITETIME};
    ASSERT_EQ(docs2->GetDetailsEx(setup, &size, &value), S_OK);
    EXPECT_EQ(value.vt, VT_UI8);
    // The fixture wrote "12345" to the file, which is five bytes.
    EXPECT_EQ(value.ullVal, 5u);
    ASSERT_EQ(docs2->GetDetailsEx(setup, &written, &value), S_OK);
    EXPECT_EQ(value.vt, VT_FILETIME);
    struct stat status;
    stat(root.Posix("data\\docs\\setup.exe").c_str(), &status);
    // A FILETIME counts 100 ns units from 1601. Dividing by 10000000 gives whole seconds, and
    // subtracting 11644473600 moves the start to 1970: 116444736000000000 becomes 0. The division
    // drops the fraction, which st_mtime does not hold either.
    EXPECT_EQ(FileTimeToUInt64(value.filetime) / 10000000 - 11644473600ull, ULONGLONG(status.st_mtime));

    // Asks for every attribute at once; the check below looks at three of them and expects a file
    // to be a stream and not a folder.
    SFGAOF attributes = ~SFGAOF(0);
    LPCITEMIDLIST one[] = {setup};
    docs->GetAttributesOf(1, one, &attributes);
    EXPECT_EQ(attributes & (SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_STREAM), SFGAO_FILESYSTEM | SFGAO_STREAM);

    ComPointer<IShellFolder> data = Bind(L"C:\\data");
    // sub contains the folder inner, while docs contains files only.
    for (const auto& [name, hasSubfolder] : {std::pair{L"sub", true}, std::pair{L"docs", false}}) {
        PIDLIST_ABSOLUTE folder = nullptr;
        ASSERT_EQ(data->ParseDisplayName(nullptr, nullptr, name, nullptr, &folder, nullptr), S_OK);
        SFGAOF asked = SFGAO_HASSUBFOLDER | SFGAO_FOLDER;
        LPCITEMIDLIST item[] = {folder};
        data->GetAttributesOf(1, item, &asked);
        EXPECT_EQ(asked, SFGAO_FOLDER | (hasSubfolder ? SFGAO_HASSUBFOLDER : 0)) << name;
        ILFree(folder);
    }
}

TEST_F(ShellTest, FileInfoGivesNamesAndStableIcons)
{
    SHFILEINFOW info{};
    const auto list = SHGetFileInfoW(L"C:\\data\\docs", 0, &info, sizeof info,
                                     SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_DISPLAYNAME);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(std::wstring(info.szDisplayName), L"docs");
    EXPECT_EQ(GetSystemIconLocation(info.iIcon), L"folder");
    // Kept to show further down that the same folder, given as a list instead of a path, gets the
    // same index.
    const int folderIcon = info.iIcon;

    // From the name alone: nothing on disk is read.
    SetFileIconResolver([](const std::wstring& extension) { return extension == L"txt" ? L"text-plain" : L""; });
    // The file does not exist; with SHGFI_USEFILEATTRIBUTES the given attributes stand in for it.
    // The resolver receives the extension without its dot.
    SHGetFileInfoW(L"C:\\nowhere\\a.txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                   SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON);
    EXPECT_EQ(GetSystemIconLocation(info.iIcon), L"text-plain");
    // The resolver is not part of the fixture, so the test takes it out itself before it goes on.
    SetFileIconResolver({});

    const OwnedList docs = Parse(L"C:\\data\\docs");
    // With SHGFI_PIDL the first argument is an item id list and not a text, hence the cast.
    SHGetFileInfoW(reinterpret_cast<const wchar_t*>(docs.get()), 0, &info, sizeof info,
                   SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    EXPECT_EQ(info.iIcon, folderIcon);
    SHGetFileInfoW(reinterpret_cast<const wchar_t*>(docs.get()), 0, &info, sizeof info,
                   SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
    EXPECT_EQ(GetSystemIconLocation(info.iIcon), L"folder-open");

    const OwnedList drive = Parse(L"D:\\");
    SHGetFileInfoW(reinterpret_cast<const wchar_t*>(drive.get()), 0, &info, sizeof info,
                   SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_DISPLAYNAME);
    EXPECT_EQ(GetSystemIconLocation(info.iIcon), L"drive-harddisk");
    // Only the start is compared, because the folder in parentheses lies under the temporary root
    // and differs between runs.
    EXPECT_EQ(std::wstring(info.szDisplayName).substr(0, 4), L"D: (");

    EXPECT_EQ(GetSystemIconLocation(Shell_GetCachedImageIndexW(L"shell32.dll", 10, 0)), L"network-server");
    // Without SHGFI_USEFILEATTRIBUTES the file has to exist, and 0 reports that it does not.
    EXPECT_EQ(SHGetFileInfoW(L"C:\\data\\missing", 0, &info, sizeof info, SHGFI_DISPLAYNAME), 0u);
}

TEST_F(ShellTest, ARegisteredClassAnswersThroughItsJunctionAndMyComputer)
{
    // The class id after the dot in the folder's name is what makes it a junction.
    root.WriteFile(std::string("data\\NSE.") + "{6B3F2A10-4C5D-4E6F-8A9B-0C1D2E3F4A5B}\\plain.txt", "");
    const std::wstring junction = std::wstring(L"C:\\data\\NSE.") + TestClassText;

    // Not registered: an ordinary folder.
    ComPointer<IShellFolder> ordinary = Bind(junction);
    ASSERT_TRUE(ordinary.Get());
    EXPECT_EQ(ChildNames(ordinary.Get(), SHCONTF_NONFOLDERS), std::vector<std::wstring>{L"plain.txt"});

    // From here on the same path opens the class instead of the folder's own contents, so the
    // ordinary bind had to come first.
    const std::wstring module = InstallTestClass();
    {
        // The inner block limits the life of the class's objects: they must be released before the
        // module can be unloaded below.
        ComPointer<IShellFolder> folder = Bind(junction);
        ASSERT_TRUE(folder.Get());
        EXPECT_EQ(ChildNames(folder.Get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS),
                  (std::vector<std::wstring>{L"alpha", L"beta"}));
        ComPointer<IPersistFolder2> persist;
        ASSERT_EQ(folder->QueryInterface(IID_IPersistFolder2, persist.Out()), S_OK);
        PIDLIST_ABSOLUTE place = nullptr;
        ASSERT_EQ(persist->GetCurFolder(&place), S_OK);
        EXPECT_EQ(PathOf(place), junction);
        ILFree(place);

        // Items below the junction are the class's: parsed by it, no path.
        const OwnedList alpha = Parse(junction + L"\\alpha");
        ASSERT_TRUE(alpha);
        EXPECT_EQ(PathOf(alpha.get()), L"<none>");
        EXPECT_TRUE(IsServerLoaded(module));
        CoFreeUnusedLibraries();
        EXPECT_TRUE(IsServerLoaded(module)); // the folder still lives
    }
    // The block has ended and released the folder, so the same call that kept the module before
    // now unloads it.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsServerLoaded(module));

    // Listed under My Computer once its NameSpace key names it.
    wxRegKey(L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\" +
             std::wstring(TestClassText))
        .Create();
    ComPointer<IShellFolder> computer = Bind(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    ASSERT_TRUE(computer.Get());
    // The class comes after the drives, which is why the last name is checked.
    EXPECT_EQ(ChildNames(computer.Get(), SHCONTF_FOLDERS).back(), L"Test folder");
    EXPECT_EQ(ChildNames(computer.Get(), SHCONTF_FOLDERS, SHGDN_FORPARSING).back(),
              L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::" + std::wstring(TestClassText));
    ComPointer<IShellFolder> viaComputer =
        Bind(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::" + std::wstring(TestClassText));
    ASSERT_TRUE(viaComputer.Get());
    // Through the junction both alpha and beta were listed with non-folders included; asking for
    // folders only leaves alpha.
    EXPECT_EQ(ChildNames(viaComputer.Get(), SHCONTF_FOLDERS), std::vector<std::wstring>{L"alpha"});

    SHFILEINFOW info{};
    const OwnedList classItem = Parse(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::" + std::wstring(TestClassText));
    SHGetFileInfoW(reinterpret_cast<const wchar_t*>(classItem.get()), 0, &info, sizeof info,
                   SHGFI_PIDL | SHGFI_SYSICONINDEX);
    // The location is the DefaultIcon text that InstallTestClass registered, index included.
    EXPECT_EQ(GetSystemIconLocation(info.iIcon), L"C:\\bin\\nsclass.dll,-7");
}

TEST_F(ShellTest, AnUntrustedModuleNeverLoads)
{
    // Group members may write to a folder with mode 0775 and could replace the module in it, so it
    // must not load although it is registered.
    const std::wstring module = InstallTestClass(0775);
    GUID clsid;
    ASSERT_TRUE(GuidFromBracedString(TestClassText, clsid));
    ComPointer<IShellFolder> folder;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellFolder, folder.Out()), CO_E_DLLNOTFOUND);
    EXPECT_FALSE(IsServerLoaded(module));

    root.WriteFile(std::string("data\\NSE.") + "{6B3F2A10-4C5D-4E6F-8A9B-0C1D2E3F4A5B}\\plain.txt", "");
    // The refused class does not make the junction unusable: it opens as an ordinary folder and
    // shows the file inside.
    ComPointer<IShellFolder> junction = Bind(std::wstring(L"C:\\data\\NSE.") + TestClassText);
    ASSERT_TRUE(junction.Get());
    EXPECT_EQ(ChildNames(junction.Get(), SHCONTF_NONFOLDERS), std::vector<std::wstring>{L"plain.txt"});
    // A class id that is not registered gives a different error, so a caller can tell it from a
    // module that was refused.
    EXPECT_EQ(CoCreateInstance(GUID{1, 2, 3, {}}, nullptr, CLSCTX_INPROC_SERVER, IID_IShellFolder, folder.Out()),
              REGDB_E_CLASSNOTREG);
}
