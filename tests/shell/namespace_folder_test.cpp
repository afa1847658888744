#include "platform/shell/shell.h"
#include "shell/core/namespace_folder.h"
#include "shell/core/namespace_item.h"
#include "shell/core/shell_class_ids.h"
#include "shell/core/shell_module_references.h"
#include "tests/stores/stores_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sstream>

// The module's reference object, which the folder holds while it lives.
namespace {
int moduleReferences = 0;
}
void AddShellModuleReference()
{
    ++moduleReferences;
}
void ReleaseShellModuleReference()
{
    --moduleReferences;
}
std::wstring HostProgramName = L"explorer.exe";

namespace {

constexpr std::int64_t T1 = 1199145600; // 2008-01-01
constexpr std::int64_t T2 = 1230768000; // 2009-01-01
constexpr std::int64_t T3 = 1262304000; // 2010-01-01

// Drives C: and D:, a server root, a folder holding file9 and file10, a
// file with three versions whose newest is a deletion marker, a file whose
// history was moved to deleted_patches, and simple.map at T1 and T3.
const char kManifestSql[] = R"(
CREATE TABLE user (key TEXT NOT NULL PRIMARY KEY, value);
CREATE TABLE files (filename TEXT NOT NULL PRIMARY KEY, checksum INTEGER);
CREATE TABLE patches (file_id INTEGER NOT NULL, backuptime INTEGER NOT NULL, mtime INTEGER NOT NULL,
  ctime INTEGER NOT NULL, filesize INTEGER NOT NULL, compressedsize INTEGER NOT NULL, hash BLOB NOT NULL,
  patchsize INTEGER NOT NULL, attribs INTEGER NOT NULL, PRIMARY KEY (file_id, backuptime));
CREATE TABLE deleted_patches (file_id INTEGER NOT NULL, backuptime INTEGER NOT NULL, mtime INTEGER NOT NULL,
  ctime INTEGER NOT NULL, filesize INTEGER NOT NULL, compressedsize INTEGER NOT NULL, hash BLOB NOT NULL,
  patchsize INTEGER NOT NULL, attribs INTEGER NOT NULL, PRIMARY KEY (file_id, backuptime));
INSERT INTO files(rowid, filename, checksum) VALUES (1, 'C:\Users\me\report.doc', 0), (2, 'C:\Users\me\file9', 0),
  (3, 'C:\Users\me\file10', 0), (4, 'C:\Users\me\sub\deep.txt', 0), (5, 'D:\data\x.bin', 0),
  (6, '\\srv\share\s.txt', 0), (7, 'C:\Users\me\gone.txt', 0), (8, 'simple.map', 0);
INSERT INTO patches VALUES
  (1, 1199145600, 1199000000, 1198000000, 100, -1, zeroblob(20), 100, 32),
  (1, 1230768000, 1230000000, 1198000000, 120, 20, zeroblob(20), 20, 33),
  (1, 1262304000, 0, 0, -1, 0, zeroblob(20), 0, 0),
  (2, 1199145600, 1199000001, 1198000001, 9, -1, zeroblob(20), 9, 32),
  (3, 1230768000, 1230000002, 1198000002, 10, -1, zeroblob(20), 10, 32),
  (4, 1230768000, 1230000003, 1198000003, 5, -1, zeroblob(20), 5, 32),
  (5, 1199145600, 1199000004, 1198000004, 7, -1, zeroblob(20), 7, 32),
  (6, 1230768000, 1230000005, 1198000005, 3, -1, zeroblob(20), 3, 32),
  (8, 1199145600, 1199145600, 1199145600, 40, -1, zeroblob(20), 40, 32),
  (8, 1262304000, 1262304000, 1262304000, 44, 4, zeroblob(20), 4, 32);
INSERT INTO deleted_patches VALUES
  (7, 1199145600, 1199000006, 1198000006, 50, -1, zeroblob(20), 50, 32),
  (7, 1230768000, 0, 0, -1, 0, zeroblob(20), 0, 0);
)";

const std::wstring kRootName = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

std::wstring NameOf(IShellFolder* folder, LPCITEMIDLIST item, SHGDNF flags)
{
    STRRET name;
    wchar_t* text = nullptr;
    if (FAILED(folder->GetDisplayNameOf(item, flags, &name)) || FAILED(StrRetToStrW(&name, item, &text)))
        return L"?";
    std::wstring result = text;
    CoTaskMemFree(text);
    return result;
}

// One child id per element, freed with the holder.
using Items = std::vector<OwnedItemIdList>;

class NamespaceFolder : public StoresTest {
protected:
    void SetUp() override
    {
        StoresTest::SetUp();
        setenv("TZ", "UTC", 1);
        setenv("LC_ALL", "C", 1);
        tzset();
        LoadShellClassIds();
        SqliteOutput(DataFile("manifest.dat"), kManifestSql);
        manifest = new SqliteManifest(WindowsDataFile("manifest.dat"), true);
        ASSERT_TRUE(manifest->IsOpen());
        root = CNamespaceFolder::CreateRoot(manifest);
    }
    void TearDown() override
    {
        root->Release();
        manifest->Release();
        EXPECT_EQ(moduleReferences, 0);
        StoresTest::TearDown();
    }

    // The folder a list relative to the root names.
    IShellFolder2* Bind(LPCITEMIDLIST list)
    {
        IShellFolder2* folder = nullptr;
        EXPECT_EQ(root->BindToObject(list, nullptr, IID_IShellFolder2, reinterpret_cast<void**>(&folder)), S_OK);
        return folder;
    }
    IShellFolder2* BindParsed(const std::wstring& name)
    {
        PIDLIST_ABSOLUTE list = nullptr;
        EXPECT_EQ(root->ParseDisplayName(nullptr, nullptr, name.c_str(), nullptr, &list, nullptr), S_OK);
        OwnedItemIdList owned(list);
        return Bind(owned.get());
    }

    static Items Enumerate(IShellFolder* folder, SHCONTF flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS)
    {
        IEnumIDList* enumerator = nullptr;
        Items items;
        if (folder->EnumObjects(nullptr, flags, &enumerator) != S_OK)
            return items;
        PITEMID_CHILD item;
        while (enumerator->Next(1, &item, nullptr) == S_OK)
            items.emplace_back(item);
        enumerator->Release();
        return items;
    }

    static std::vector<std::wstring> Names(IShellFolder* folder, const Items& items, SHGDNF flags = SHGDN_INFOLDER)
    {
        std::vector<std::wstring> names;
        for (const auto& item : items)
            names.push_back(NameOf(folder, item.get(), flags));
        return names;
    }

    // The oracle's lines: name and size of the files in a folder at a time
    // (-1: everything), by an independent query: per version table, the
    // newest line at or before the time (-1: the newest real line), when it
    // is no deletion.
    std::vector<std::string> OracleFiles(const std::string& folder, std::int64_t time)
    {
        const std::string start = std::to_string(folder.size() + 2);
        const std::string newest = time == -1 ? "q.filesize != -1" : "q.backuptime <= " + std::to_string(time);
        std::string query = "SELECT name || ':' || filesize FROM (";
        for (const char* table : {"patches", "deleted_patches"}) {
            query += std::string(table[0] == 'p' ? "" : " UNION ALL ") + "SELECT SUBSTR(filename, " + start +
                     ") AS name, filesize FROM files JOIN " + table + " AS p ON p.file_id = files.rowid" +
                     " WHERE p.backuptime = (SELECT MAX(q.backuptime) FROM " + table +
                     " AS q WHERE q.file_id = p.file_id AND " + newest + ") AND filesize != -1" +
                     " AND SUBSTR(filename, 1, " + std::to_string(folder.size() + 1) + ") = '" + folder + "\\'";
        }
        query += ") WHERE instr(name, '\\') = 0 ORDER BY 1;";
        std::istringstream lines(SqliteOutput(DataFile("manifest.dat"), query));
        std::vector<std::string> result;
        for (std::string line; std::getline(lines, line);)
            result.push_back(line);
        return result;
    }

    static std::vector<std::string> FileLines(IShellFolder* folder, const Items& items)
    {
        std::vector<std::string> lines;
        for (const auto& item : items) {
            if (GetNamespaceItemKind(item.get()) != static_cast<std::uint16_t>(NamespaceItemKind::File))
                continue;
            std::string name;
            for (wchar_t c : NameOf(folder, item.get(), SHGDN_INFOLDER))
                name += char(c);
            lines.push_back(name + ":" + std::to_string(GetFileItemValues(item.get()).fileSize));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    SqliteManifest* manifest = nullptr;
    CNamespaceFolder* root = nullptr;
};

TEST_F(NamespaceFolder, ParsingNamesGivesTheItemsOfEachSegment)
{
    struct Case {
        std::wstring name;
        HRESULT result;
        std::vector<std::uint16_t> kinds;
        ULONG eaten;
    };
    const Case cases[] = {
        {L"::B1199145600", S_OK, {2}, 13},
        {L"C:\\Users\\me\\report.doc", S_OK, {4, 4, 4, 8}, 22},
        {L"C:\\Users\\me\\absent.doc", S_OK, {4, 4, 4, 4}, 22},
        // The time segment stays in the lookup key: the file is no File.
        {L"::B1230768000\\C:\\Users\\me\\report.doc", S_OK, {2, 4, 4, 4, 4}, 36},
        {L"C:\\Users\\::X1\\me", S_OK, {4, 4}, 9},
        {L"\\\\srv\\share\\s.txt", S_OK, {4, 4, 8}, 17},
        // The whole name is the key: a doubled backslash finds no file.
        {L"\\\\srv\\share\\\\s.txt", S_OK, {4, 4, 4}, 18},
        {L"::S5", E_FAIL, {}, 0},
    };
    for (const Case& c : cases) {
        PIDLIST_ABSOLUTE list = nullptr;
        ULONG eaten = 0;
        EXPECT_EQ(root->ParseDisplayName(nullptr, nullptr, c.name.c_str(), &eaten, &list, nullptr), c.result);
        OwnedItemIdList owned(list);
        std::vector<std::uint16_t> kinds;
        for (LPCITEMIDLIST id = list; !ILIsEmpty(id); id = ILGetNext(id))
            kinds.push_back(GetNamespaceItemKind(id));
        EXPECT_EQ(kinds, c.kinds) << wxString(c.name);
        if (c.result == S_OK)
            EXPECT_EQ(eaten, c.eaten) << wxString(c.name);
    }
    EXPECT_NE(log.text.find("Failed to parse ::S5: couldn't find simple.map"), std::string::npos) << log.text;
}

TEST_F(NamespaceFolder, ABackupTimeBindsOnlyBelowTheLatestRoot)
{
    PIDLIST_ABSOLUTE list = nullptr;
    ASSERT_EQ(root->ParseDisplayName(nullptr, nullptr, L"::B1199145600", nullptr, &list, nullptr), S_OK);
    OwnedItemIdList time(list);
    IShellFolder2* atTime = Bind(time.get());
    ASSERT_NE(atTime, nullptr);
    EXPECT_EQ(static_cast<CNamespaceFolder*>(atTime)->Level(), NamespaceLevelBackupTime);
    EXPECT_EQ(static_cast<CNamespaceFolder*>(atTime)->BackupTime(), T1);
    IShellFolder* below = nullptr;
    EXPECT_EQ(atTime->BindToObject(time.get(), nullptr, IID_IShellFolder, reinterpret_cast<void**>(&below)), E_FAIL);
    EXPECT_EQ(below, nullptr);
    atTime->Release();
}

TEST_F(NamespaceFolder, ListingsEqualTheOraclesRowsAtEachTime)
{
    Items roots = Enumerate(root);
    EXPECT_EQ(Names(root, roots), (std::vector<std::wstring>{L"Drive C:", L"Drive D:", L"\\\\srv"}));
    EXPECT_EQ(Names(root, roots, SHGDN_FORPARSING | SHGDN_INFOLDER),
              (std::vector<std::wstring>{L"C:", L"D:", L"\\\\srv"}));
    SFGAOF attributes = ~SFGAOF(0);
    LPCITEMIDLIST first[] = {roots[0].get()};
    root->GetAttributesOf(1, first, &attributes);
    EXPECT_EQ(attributes, 0xA0004000u);

    struct Case {
        std::wstring name;
        std::int64_t time;
        std::vector<std::wstring> folders;
    };
    const Case cases[] = {
        {L"C:\\Users\\me", -1, {L"sub"}},
        {L"::B1199145600\\C:\\Users\\me", T1, {}},
        {L"::B1230768000\\C:\\Users\\me", T2, {L"sub"}},
        {L"::B1262304000\\C:\\Users\\me", T3, {L"sub"}},
    };
    for (const Case& c : cases) {
        IShellFolder2* folder = BindParsed(c.name);
        ASSERT_NE(folder, nullptr);
        const Items items = Enumerate(folder);
        EXPECT_EQ(FileLines(folder, items), OracleFiles("C:\\Users\\me", c.time)) << wxString(c.name);
        EXPECT_EQ(Names(folder, Enumerate(folder, SHCONTF_FOLDERS)), c.folders) << wxString(c.name);
        // A file is the folder of its versions at the latest backup only.
        for (const auto& item : items) {
            if (GetNamespaceItemKind(item.get()) != static_cast<std::uint16_t>(NamespaceItemKind::File))
                continue;
            SFGAOF fileAttributes = ~SFGAOF(0);
            LPCITEMIDLIST one[] = {item.get()};
            folder->GetAttributesOf(1, one, &fileAttributes);
            EXPECT_EQ(fileAttributes, c.time == -1 ? 0xA0004000u : 0x4000u);
        }
        folder->Release();
    }
}

TEST_F(NamespaceFolder, AFilesVersionsAreListedNewestFirstWithoutItsDeletion)
{
    IShellFolder2* versions = BindParsed(L"C:\\Users\\me\\report.doc");
    ASSERT_NE(versions, nullptr);
    const Items items = Enumerate(versions);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(GetFileItemValues(items[0].get()).backupTime, std::uint64_t(T2));
    EXPECT_EQ(GetFileItemValues(items[1].get()).backupTime, std::uint64_t(T1));
    EXPECT_EQ(GetNamespaceItemName(items[0].get()), L"report.doc");
    EXPECT_EQ(Names(versions, items, SHGDN_FORPARSING | SHGDN_INFOLDER),
              (std::vector<std::wstring>{L"::B1230768000", L"::B1199145600"}));
    ULONG sort = 9, display = 9;
    versions->GetDefaultColumn(0, &sort, &display);
    EXPECT_EQ(sort, 1u);
    EXPECT_EQ(display, 0u);
    EXPECT_TRUE(Enumerate(versions, SHCONTF_FOLDERS).empty());
    versions->Release();
}

TEST_F(NamespaceFolder, EnumeratorsFollowTheFlagsSkipAndClone)
{
    IShellFolder2* folder = BindParsed(L"C:\\Users");
    ASSERT_NE(folder, nullptr);
    folder->Release();
    folder = BindParsed(L"C:\\Users\\me");
    ASSERT_NE(folder, nullptr);
    const Items all = Enumerate(folder);
    ASSERT_EQ(all.size(), 5u); // sub, then four files in query order
    EXPECT_EQ(Enumerate(folder, SHCONTF_FOLDERS).size(), 1u);
    EXPECT_EQ(Enumerate(folder, SHCONTF_NONFOLDERS).size(), 4u);
    IEnumIDList* neither = nullptr;
    ASSERT_EQ(folder->EnumObjects(nullptr, 0, &neither), S_OK);
    PITEMID_CHILD item = nullptr;
    EXPECT_EQ(neither->Next(1, &item, nullptr), S_FALSE);
    neither->Release();

    IEnumIDList* enumerator = nullptr;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &enumerator), S_OK);
    // One folder and two files passed over: the third item of the files.
    EXPECT_EQ(enumerator->Skip(3), S_OK);
    IEnumIDList* clone = nullptr;
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    for (std::size_t index = 3; index < all.size(); ++index) {
        PITEMID_CHILD fromSource = nullptr;
        PITEMID_CHILD fromClone = nullptr;
        ULONG fetched = 0;
        ASSERT_EQ(enumerator->Next(1, &fromSource, &fetched), S_OK);
        EXPECT_EQ(fetched, 1u);
        ASSERT_EQ(clone->Next(1, &fromClone, nullptr), S_OK);
        EXPECT_TRUE(ILIsEqual(fromSource, all[index].get()));
        EXPECT_TRUE(ILIsEqual(fromClone, all[index].get()));
        ILFree(fromSource);
        ILFree(fromClone);
    }
    EXPECT_EQ(enumerator->Next(1, &item, nullptr), S_FALSE);
    EXPECT_EQ(enumerator->Reset(), S_OK);
    PITEMID_CHILD two[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(enumerator->Next(2, two, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_TRUE(ILIsEqual(two[1], all[1].get()));
    ILFree(two[0]);
    ILFree(two[1]);
    clone->Release();
    enumerator->Release();
    folder->Release();
}

TEST_F(NamespaceFolder, TheMachineRootListsBackupTimesOldestFirst)
{
    OwnedItemIdList machine(static_cast<LPITEMIDLIST>(CoTaskMemAlloc(10)));
    const unsigned char bytes[] = {8, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(machine.get(), bytes, sizeof bytes);
    IShellFolder2* folder = Bind(machine.get());
    ASSERT_NE(folder, nullptr);
    const Items times = Enumerate(folder);
    std::vector<std::int64_t> values;
    for (const auto& item : times)
        values.push_back(GetBackupTimeItemTime(item.get()));
    std::istringstream oracle(SqliteOutput(DataFile("manifest.dat"),
                                           "SELECT DISTINCT backuptime FROM patches WHERE filesize != -1 ORDER BY 1;"));
    std::vector<std::int64_t> expected;
    for (std::int64_t time; oracle >> time;)
        expected.push_back(time);
    EXPECT_EQ(values, expected);
    DWORD state = 0;
    EXPECT_EQ(folder->GetDefaultColumnState(0, &state), E_NOTIMPL);
    folder->Release();
}

} // namespace
