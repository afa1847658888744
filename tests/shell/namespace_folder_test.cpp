/*
 * Tests the namespace folder on a small SQLite manifest: parsing, binding, listing, columns,
 * ordering, icons and the local copy of simple.map. It also defines what the shell core expects
 * from its module, namely the reference count, the host program's name and the pipe queue. The
 * base fixture opens the manifest and creates the root; the derived one adds a temporary folder, a
 * state database and a queue, and the tests then play the service by writing the copy and ending
 * requests with SQL. Listings are compared with separate queries on the same database. At the end
 * of each test the module count has to return to zero.
 */
#include "platform/shell/shell.h"
#include "shell/core/namespace_folder.h"
#include "shell/core/namespace_item.h"
#include "shell/core/shell_class_ids.h"
#include "shell/core/shell_module_references.h"
#include "shell/core/simple_map_copy.h"
#include "platform/environment/system_keys.h"
#include "platform/environment/user_accounts.h"
#include "platform/io/wait_objects.h"
#include "platform/registry/reg_key.h"
#include "stores/restores/restores_db.h"
#include "stores/state/state_database.h"
#include "tests/shell/module_stand_in.h"
#include "tests/shell/namespace_fixture.h"
#include "tests/stores/stores_fixture.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sstream>
#include <sys/stat.h>
#include <utime.h>

// The module's reference object, which the folder holds while it lives.
std::atomic<int> moduleReferences{0};
void AddShellModuleReference()
{
    ++moduleReferences;
}
void ReleaseShellModuleReference()
{
    // A wait thread may call this shortly after it has signalled its event, which is why tests
    // poll the count instead of reading it once.
    --moduleReferences;
}
// Decides what the root lists: under "conf.exe" the backup sets follow the drives. A test that
// changes it relies on TearDown to put it back.
std::wstring HostProgramName = L"explorer.exe";
// The extension's pipe queue, where the tests read what it sends.
BroadcastQueue* testPipeQueue = nullptr;
// Gives null outside the tests that set up a queue.
BroadcastQueue* GetShellPipeQueue()
{
    return testPipeQueue;
}

namespace {

std::wstring NameOf(IShellFolder* folder, LPCITEMIDLIST item, SHGDNF flags)
{
    STRRET name;
    wchar_t* text = nullptr;
    // A failure in either step gives "?", so it shows up as a wrong name in the comparison.
    if (FAILED(folder->GetDisplayNameOf(item, flags, &name)) || FAILED(StrRetToStrW(&name, item, &text)))
        return L"?";
    std::wstring result = text;
    // StrRetToStrW allocates the text, so it is freed once it has been copied.
    CoTaskMemFree(text);
    return result;
}

// One child id per element, freed with the holder.
using Items = std::vector<OwnedItemIdList>;

// Holds one manifest and one uninitialized root folder. What Bind and BindParsed return belongs to
// the test, which has to release it before TearDown counts the references.
class NamespaceFolder : public StoresTest {
protected:
    void SetUp() override
    {
        StoresTest::SetUp();
        // Column texts are compared literally, T2 as "01/01/09 00:00", so both the time zone and
        // the locale are fixed before anything is formatted.
        setenv("TZ", "UTC", 1);
        setenv("LC_ALL", "C", 1);
        tzset();
        LoadShellClassIds();
        // The database file has to exist before the manifest opens it.
        SqliteOutput(DataFile("manifest.dat"), kManifestSql);
        manifest = new SqliteManifest(WindowsDataFile("manifest.dat"), true);
        ASSERT_TRUE(manifest->IsOpen());
        top = CNamespaceFolder::CreateRoot(manifest);
    }
    void TearDown() override
    {
        top->Release();
        // Gives up the fixture's own reference, after the root has dropped what it holds.
        manifest->Release();
        // A simple.map wait thread lets its module reference go last, after its done event.
        EXPECT_TRUE(WaitUntil([] { return moduleReferences == 0; })) << moduleReferences;
        StoresTest::TearDown();
    }

    // The folder a list relative to the top names.
    IShellFolder2* Bind(LPCITEMIDLIST list)
    {
        IShellFolder2* folder = nullptr;
        // A failed bind is reported here and gives null, which callers check before they go on.
        EXPECT_EQ(top->BindToObject(list, nullptr, IID_IShellFolder2, reinterpret_cast<void**>(&folder)), S_OK);
        return folder;
    }
    IShellFolder2* BindParsed(const std::wstring& name)
    {
        PIDLIST_ABSOLUTE list = nullptr;
        EXPECT_EQ(top->ParseDisplayName(nullptr, nullptr, name.c_str(), nullptr, &list, nullptr), S_OK);
        // The parsed list is needed only until the bind returns; the holder frees it afterwards.
        OwnedItemIdList owned(list);
        return Bind(owned.get());
    }

    static Items Enumerate(IShellFolder* folder, SHCONTF flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS)
    {
        IEnumIDList* enumerator = nullptr;
        Items items;
        // A folder that refuses to enumerate looks like an empty one here, so a test that cares
        // about the code calls EnumObjects itself.
        if (folder->EnumObjects(nullptr, flags, &enumerator) != S_OK)
            return items;
        PITEMID_CHILD item;
        // The loop stops at any result other than S_OK, so the end of a listing and a failure in
        // it look the same to the caller.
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
        // SUBSTR counts from 1, and the name follows the folder and its backslash. For
        // C:\Users\me, 11 characters long, the names start at 13.
        const std::string start = std::to_string(folder.size() + 2);
        // For the latest state deletions are ignored while looking for the newest line; for a
        // given time they take part. So report.doc, deleted at T3, is listed at -1 with 120 bytes
        // but is missing at T3.
        const std::string newest = time == -1 ? "q.filesize != -1" : "q.backuptime <= " + std::to_string(time);
        std::string query = "SELECT name || ':' || filesize FROM (";
        for (const char* table : {"patches", "deleted_patches"}) {
            // Both tables are asked in the same way, joined by UNION ALL. gone.txt has its history
            // only in the second one and would be missing otherwise.
            query += std::string(table[0] == 'p' ? "" : " UNION ALL ") + "SELECT SUBSTR(filename, " + start +
                     ") AS name, filesize FROM files JOIN " + table + " AS p ON p.file_id = files.rowid" +
                     " WHERE p.backuptime = (SELECT MAX(q.backuptime) FROM " + table +
                     " AS q WHERE q.file_id = p.file_id AND " + newest + ") AND filesize != -1" +
                     " AND SUBSTR(filename, 1, " + std::to_string(folder.size() + 1) + ") = '" + folder + "\\'";
        }
        // A remaining backslash means the file lies in a subfolder: sub\deep.txt is dropped here,
        // as the folder lists sub instead.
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
            // Folders have no size to compare; only files enter the lines.
            if (GetNamespaceItemKind(item.get()) != static_cast<std::uint16_t>(NamespaceItemKind::File))
                continue;
            std::string name;
            // Narrowing each character is enough for the plain ASCII names of the manifest.
            for (wchar_t c : NameOf(folder, item.get(), SHGDN_INFOLDER))
                name += char(c);
            lines.push_back(name + ":" + std::to_string(GetFileItemValues(item.get()).fileSize));
        }
        // The folder lists files in its own order, so they are sorted by bytes as the query sorts
        // its lines.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    SqliteManifest* manifest = nullptr;
    CNamespaceFolder* top = nullptr;
};

TEST_F(NamespaceFolder, ParsingNamesGivesTheItemsOfEachSegment)
{
    // The kinds are one number per id: 2 for a backup time, 4 for a folder, 8 for a file. A last
    // segment that the manifest does not know as a file counts as a folder. The last field is how
    // many characters were used: C:\Users\::X1\me stops at the unknown segment after 9, and keeps
    // what came before.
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
        EXPECT_EQ(top->ParseDisplayName(nullptr, nullptr, c.name.c_str(), &eaten, &list, nullptr), c.result);
        // Takes the list over at once, also in the failing case where it stays null and the walk
        // below finds nothing.
        OwnedItemIdList owned(list);
        std::vector<std::uint16_t> kinds;
        for (LPCITEMIDLIST id = list; !ILIsEmpty(id); id = ILGetNext(id))
            kinds.push_back(GetNamespaceItemKind(id));
        EXPECT_EQ(kinds, c.kinds) << wxString(c.name);
        // The count of used characters is compared only for names that parse.
        if (c.result == S_OK) {
            EXPECT_EQ(eaten, c.eaten) << wxString(c.name);
        }
    }
    // A set's name has to be looked up in simple.map, and no copy of it exists in this test.
    EXPECT_NE(log.text.find("Failed to parse ::S5: couldn't find simple.map"), std::string::npos) << log.text;
}

TEST_F(NamespaceFolder, ABackupTimeBindsOnlyBelowTheLatestRoot)
{
    PIDLIST_ABSOLUTE list = nullptr;
    ASSERT_EQ(top->ParseDisplayName(nullptr, nullptr, L"::B1199145600", nullptr, &list, nullptr), S_OK);
    OwnedItemIdList time(list);
    IShellFolder2* atTime = Bind(time.get());
    ASSERT_NE(atTime, nullptr);
    // The folder found is at the level of the time, and the time in its id becomes that of the
    // folder.
    EXPECT_EQ(static_cast<CNamespaceFolder*>(atTime)->Level(), NamespaceLevelBackupTime);
    EXPECT_EQ(static_cast<CNamespaceFolder*>(atTime)->BackupTime(), T1);
    IShellFolder* below = nullptr;
    // The same id is refused one level further down: a time cannot hold another time, and the
    // output stays null.
    EXPECT_EQ(atTime->BindToObject(time.get(), nullptr, IID_IShellFolder, reinterpret_cast<void**>(&below)), E_FAIL);
    EXPECT_EQ(below, nullptr);
    atTime->Release();
}

TEST_F(NamespaceFolder, ListingsEqualTheOraclesRowsAtEachTime)
{
    Items roots = Enumerate(top);
    // The display name of a drive is dressed up, while its parsing name below stays "C:" and can
    // be parsed again. A server has the same text in both.
    EXPECT_EQ(Names(top, roots), (std::vector<std::wstring>{L"Drive C:", L"Drive D:", L"\\\\srv"}));
    EXPECT_EQ(Names(top, roots, SHGDN_FORPARSING | SHGDN_INFOLDER),
              (std::vector<std::wstring>{L"C:", L"D:", L"\\\\srv"}));
    // Starts with all bits set, since GetAttributesOf only narrows the caller's mask to what the
    // items have.
    SFGAOF attributes = ~SFGAOF(0);
    LPCITEMIDLIST first[] = {roots[0].get()};
    top->GetAttributesOf(1, first, &attributes);
    EXPECT_EQ(attributes, 0xA0004000u);

    // The name is what gets parsed; the time tells the query which state to expect, with -1 for
    // the latest.
    struct Case {
        std::wstring name;
        std::int64_t time;
        std::vector<std::wstring> folders;
    };
    // At T1 there is no subfolder, because the only file below sub was first backed up at T2. It
    // remains listed at T3, as nothing deleted it.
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
        // Compares names and sizes, so a listing that picked the wrong version of a file fails
        // too: report.doc has 100 bytes at T1 and 120 at T2.
        EXPECT_EQ(FileLines(folder, items), OracleFiles("C:\\Users\\me", c.time)) << wxString(c.name);
        EXPECT_EQ(Names(folder, Enumerate(folder, SHCONTF_FOLDERS)), c.folders) << wxString(c.name);
        // A file is the folder of its versions at the latest backup only.
        for (const auto& item : items) {
            if (GetNamespaceItemKind(item.get()) != static_cast<std::uint16_t>(NamespaceItemKind::File))
                continue;
            SFGAOF fileAttributes = ~SFGAOF(0);
            LPCITEMIDLIST one[] = {item.get()};
            folder->GetAttributesOf(1, one, &fileAttributes);
            // At the latest backup a file has the same attributes as the drive above, since it can
            // be entered. At a fixed time only 0x4000 is left.
            EXPECT_EQ(fileAttributes, c.time == -1 ? 0xA0004000u : 0x4000u);
        }
        folder->Release();
    }
}

TEST_F(NamespaceFolder, AFilesVersionsAreListedNewestFirstWithoutItsDeletion)
{
    // Without a time in front, the name of a file binds to a folder that lists its versions.
    IShellFolder2* versions = BindParsed(L"C:\\Users\\me\\report.doc");
    ASSERT_NE(versions, nullptr);
    const Items items = Enumerate(versions);
    // The manifest has three lines for this file; the one at T3 is a deletion and is not listed.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(GetFileItemValues(items[0].get()).backupTime, std::uint64_t(T2));
    EXPECT_EQ(GetFileItemValues(items[1].get()).backupTime, std::uint64_t(T1));
    EXPECT_EQ(GetNamespaceItemName(items[0].get()), L"report.doc");
    // Versions share the file's name, so the parsing name has to be the backup time to tell them
    // apart.
    EXPECT_EQ(Names(versions, items, SHGDN_FORPARSING | SHGDN_INFOLDER),
              (std::vector<std::wstring>{L"::B1230768000", L"::B1199145600"}));
    // Both start at 9 to prove that the call writes them. The default sort is by column 1, the
    // backup time, and the display column is the name.
    ULONG sort = 9, display = 9;
    versions->GetDefaultColumn(0, &sort, &display);
    EXPECT_EQ(sort, 1u);
    EXPECT_EQ(display, 0u);
    // Versions count as files, so asking for folders alone gives nothing.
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
    // Flags that ask for neither kind still give an enumerator, and it is at its end from the
    // start.
    ASSERT_EQ(folder->EnumObjects(nullptr, 0, &neither), S_OK);
    PITEMID_CHILD item = nullptr;
    EXPECT_EQ(neither->Next(1, &item, nullptr), S_FALSE);
    neither->Release();

    IEnumIDList* enumerator = nullptr;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &enumerator), S_OK);
    // One folder and two files passed over: the third item of the files.
    EXPECT_EQ(enumerator->Skip(3), S_OK);
    IEnumIDList* clone = nullptr;
    // Cloned after the skip, so the clone has to take over the position and not start from the
    // front.
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    // Source and clone advance in turn. Were the position shared, each would miss the items the
    // other one took.
    for (std::size_t index = 3; index < all.size(); ++index) {
        PITEMID_CHILD fromSource = nullptr;
        PITEMID_CHILD fromClone = nullptr;
        ULONG fetched = 0;
        ASSERT_EQ(enumerator->Next(1, &fromSource, &fetched), S_OK);
        EXPECT_EQ(fetched, 1u);
        // The count may be null when a single item is asked for.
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
    // After Reset one call fetches two items across the border between the lists: first the folder
    // sub, then the first file.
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
    // The id is built by hand: 8 bytes with 1 as the kind, followed by the two zero bytes that end
    // the list.
    OwnedItemIdList machine(static_cast<LPITEMIDLIST>(CoTaskMemAlloc(10)));
    const unsigned char bytes[] = {8, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(machine.get(), bytes, sizeof bytes);
    IShellFolder2* folder = Bind(machine.get());
    ASSERT_NE(folder, nullptr);
    const Items times = Enumerate(folder);
    std::vector<std::int64_t> values;
    for (const auto& item : times)
        values.push_back(GetBackupTimeItemTime(item.get()));
    // Asks the database for the distinct times with a real version. T3 is among them only through
    // simple.map, as the line of report.doc at that time is a deletion.
    std::istringstream oracle(SqliteOutput(DataFile("manifest.dat"),
                                           "SELECT DISTINCT backuptime FROM patches WHERE filesize != -1 ORDER BY 1;"));
    std::vector<std::int64_t> expected;
    for (std::int64_t time; oracle >> time;)
        expected.push_back(time);
    // Compared in order, so the listing has to run from the oldest time to the newest.
    EXPECT_EQ(values, expected);
    DWORD state = 0;
    // This folder has no default column states, while the root answers the same call for each of
    // its six columns.
    EXPECT_EQ(folder->GetDefaultColumnState(0, &state), E_NOTIMPL);
    folder->Release();
}

std::wstring DetailsText(SHELLDETAILS& details)
{
    wchar_t* text = nullptr;
    // Frees the text after copying it, and gives "?" when the string cannot be converted.
    if (FAILED(StrRetToStrW(&details.str, nullptr, &text)))
        return L"?";
    std::wstring result = text;
    CoTaskMemFree(text);
    return result;
}

std::uint64_t FileTimeOf(std::int64_t time)
{
    // From seconds since 1970 to steps of 100 nanoseconds since 1601. T1, 1199145600, becomes
    // 11991456000000000 and with the offset 128436192000000000.
    return std::uint64_t(time) * 10000000u + 116444736000000000u;
}

TEST_F(NamespaceFolder, ColumnsGiveTitlesTextsAndValuesFromTheItems)
{
    // One entry per column in the order of their numbers; the width counts characters.
    const struct {
        const wchar_t* title;
        int format;
        int width;
        DWORD state;
    } headers[] = {
        {L"Name", LVCFMT_LEFT, 30, 0x11},         {L"Backup time", LVCFMT_LEFT, 22, 0x11},
        {L"Size", LVCFMT_RIGHT, 12, 0x11},        {L"Date modified", LVCFMT_LEFT, 26, 0x11},
        {L"Date created", LVCFMT_LEFT, 24, 0x1},  {L"Attributes", LVCFMT_LEFT, 10, 0x1},
    };
    for (unsigned column = 0; column < 6; ++column) {
        SHELLDETAILS details{};
        // A null item asks for the column's header instead of a value.
        ASSERT_EQ(top->GetDetailsOf(nullptr, column, &details), S_OK);
        EXPECT_EQ(DetailsText(details), headers[column].title);
        EXPECT_EQ(details.fmt, headers[column].format);
        EXPECT_EQ(details.cxChar, headers[column].width);
        DWORD state = 0;
        EXPECT_EQ(top->GetDefaultColumnState(column, &state), S_OK);
        EXPECT_EQ(state, headers[column].state);
    }
    SHELLDETAILS none{};
    // Column 6 is the first one past the end. The two calls refuse it with different codes.
    EXPECT_EQ(top->GetDetailsOf(nullptr, 6, &none), E_FAIL);
    DWORD state = 0;
    EXPECT_EQ(top->GetDefaultColumnState(6, &state), E_INVALIDARG);

    // Texts and values of a file, a folder and a backup set (whose time is
    // that of the top's simple.map).
    OwnedItemIdList file(MakeFileItem(NamespaceItemKind::File, {120, 0x21, std::uint64_t(T1), std::uint64_t(T1 - 60),
                                                                 std::uint64_t(T2)}, L"report.doc"));
    OwnedItemIdList folder(MakeFolderItem(L"Users"));
    // A set stores no time of its own, so the expected T3 below is that of the newest simple.map.
    OwnedItemIdList set(MakeCategoryItem(5, 0, L"Documents"));
    // Each row has the texts the view shows and the typed values behind them. The prefix of a
    // value names its VARIANT type, and "-" means none of the four. For the file, 0x21 is shown as
    // "RA" and handed out as 33; a folder has an empty attribute text but still the value 16.
    const struct {
        LPCITEMIDLIST item;
        std::vector<std::wstring> texts;
        std::vector<std::string> values;
    } rows[] = {
        {file.get(),
         {L"report.doc", L"01/01/09 00:00", L"120 bytes", L"01/01/08 00:00", L"12/31/07 23:59", L"RA"},
         {"s:report.doc", "ft:" + std::to_string(FileTimeOf(T2)), "u8:120", "ft:" + std::to_string(FileTimeOf(T1)),
          "ft:" + std::to_string(FileTimeOf(T1 - 60)), "u4:33"}},
        {folder.get(), {L"Users", L"", L"", L"", L"", L""}, {"s:Users", "-", "-", "-", "-", "u4:16"}},
        {set.get(),
         {L"Documents", L"01/01/10 00:00", L"", L"", L"", L""},
         {"s:Documents", "ft:" + std::to_string(FileTimeOf(T3)), "-", "-", "-", "u4:16"}},
    };
    for (const auto& row : rows) {
        for (unsigned column = 0; column < 6; ++column) {
            SHELLDETAILS details{};
            ASSERT_EQ(top->GetDetailsOf(row.item, column, &details), S_OK);
            EXPECT_EQ(DetailsText(details), row.texts[column]) << column;
            SHCOLUMNID key{};
            // The value is asked for by property key, so the mapping from column to key is checked
            // along with it.
            ASSERT_EQ(top->MapColumnToSCID(column, &key), S_OK);
            VARIANT value{};
            ASSERT_EQ(top->GetDetailsEx(row.item, &key, &value), S_OK);
            std::string raw = "-";
            if (value.vt == VT_BSTR)
                raw = "s:" + wxString(value.bstrVal).ToStdString();
            else if (value.vt == VT_FILETIME)
                raw = "ft:" + std::to_string(FileTimeToUInt64(value.filetime));
            else if (value.vt == VT_UI8)
                raw = "u8:" + std::to_string(value.ullVal);
            else if (value.vt == VT_UI4)
                raw = "u4:" + std::to_string(value.ulVal);
            EXPECT_EQ(raw, row.values[column]) << column;
            // Frees the string of a VT_BSTR value before the next column is read.
            VariantClear(&value);
        }
    }
}

TEST_F(NamespaceFolder, ItemIdsOrderByKindThenByTheColumn)
{
    const auto file = [](const wchar_t* name, std::int64_t size, std::int64_t time) {
        return OwnedItemIdList(MakeFileItem(NamespaceItemKind::File, {size, 32, 0, 0, std::uint64_t(time)}, name));
    };
    // Versions get the same name on purpose, so that only time and size can order them.
    const auto version = [](std::int64_t size, std::int64_t time) {
        return OwnedItemIdList(
            MakeFileItem(NamespaceItemKind::FileVersion, {size, 32, 0, 0, std::uint64_t(time)}, L"report.doc"));
    };
    OwnedItemIdList time(MakeBackupTimeItem(T1));
    OwnedItemIdList folder9(MakeFolderItem(L"file9"));
    OwnedItemIdList folder10(MakeFolderItem(L"File10"));
    OwnedItemIdList file9 = file(L"file9", 9, T2);
    OwnedItemIdList file10 = file(L"file10", 10, T1);
    OwnedItemIdList versionOld = version(200, T1);
    OwnedItemIdList versionNew = version(100, T2);
    OwnedItemIdList set(MakeCategoryItem(2, 0, L"Pictures"));
    OwnedItemIdList low = file(L"a", 1, T1);
    OwnedItemIdList high = file(L"\uFFFF", 1, T1);
    // The parameter is the column to sort by, or one of the SHCIDS flags. Kinds come first: time,
    // folder, file, version, set. Within a kind names compare by number and without case, so file9
    // precedes File10. By column 1 the same two files turn round, as file9 is from T2 and file10
    // from T1. Versions sorted by name fall back to their times.
    const struct {
        LPCITEMIDLIST first;
        LPCITEMIDLIST second;
        std::intptr_t parameter;
        int order;
    } cases[] = {
        {time.get(), folder9.get(), 0, -1},          {folder9.get(), file9.get(), 0, -1},
        {file9.get(), versionOld.get(), 0, -1},      {versionOld.get(), set.get(), 0, -1},
        {set.get(), time.get(), 0, 1},               {folder9.get(), folder10.get(), 0, -1},
        {file9.get(), file10.get(), 0, -1},          {file9.get(), file10.get(), 1, 1},
        {file9.get(), file10.get(), 2, -1},          {versionOld.get(), versionNew.get(), 0, -1},
        {versionOld.get(), versionNew.get(), 2, 1},  {file9.get(), file9.get(), SHCIDS_ALLFIELDS, 0},
        // Code units 0x61 and 0xFFFF: the order keeps its sign in 16 bits.
        {low.get(), high.get(), SHCIDS_CANONICALONLY, -1},
        {high.get(), low.get(), SHCIDS_CANONICALONLY, 1},
    };
    for (const auto& c : cases) {
        const HRESULT result = top->CompareIDs(c.parameter, c.first, c.second);
        EXPECT_TRUE(SUCCEEDED(result)) << std::hex << result;
        // The order is in the low 16 bits and has to be read as a signed number: -1 arrives as
        // 0xFFFF while the result as a whole still counts as a success.
        EXPECT_EQ(std::int16_t(result & 0xFFFF), c.order)
            << wxString(GetNamespaceItemName(c.first)) << " " << wxString(GetNamespaceItemName(c.second)) << " "
            << c.parameter;
    }
    // Equal first items: what follows them decides, in the folder they bind.
    OwnedItemIdList drive(MakeFolderItem(L"C:"));
    OwnedItemIdList underDrive9(ILCombine(drive.get(), file9.get()));
    OwnedItemIdList underDrive10(ILCombine(drive.get(), file10.get()));
    EXPECT_EQ(std::int16_t(top->CompareIDs(0, underDrive9.get(), underDrive10.get()) & 0xFFFF), -1);
    // A list that ends where the other goes on comes first, so a parent precedes its children.
    EXPECT_EQ(std::int16_t(top->CompareIDs(0, drive.get(), underDrive9.get()) & 0xFFFF), -1);
    EXPECT_EQ(std::int16_t(top->CompareIDs(0, underDrive9.get(), drive.get()) & 0xFFFF), 1);
}

// A simple.map of sets 2, 5 and 25, a file listed under "2,5", a file the
// manifest does not know, a set line without flags and one whose id is no
// number, and a last file line without "|".
const char kSimpleMap[] = "CATEGORIES\r\n2:0|Documents\r\n5:1|Pictures\r\n25|Music\r\nx:0|Bad\r\n\r\nFILES\r\n"
                          "C:\\Users\\me\\file9|2,5\r\nC:\\Users\\me\\file10|25\r\nC:\\Users\\me\\report.doc|5\r\n"
                          "C:\\nowhere.txt|2\r\nbroken\r\n";

// Adds what the copy of simple.map needs: a temporary folder, the state database for its restore
// request and a queue for the announcement. No service runs; a test writes the copy and ends the
// request itself.
class SimpleMapCopies : public NamespaceFolder {
protected:
    void SetUp() override
    {
        // Comes first, because the lines below need the root directory it sets up.
        NamespaceFolder::SetUp();
        std::filesystem::create_directories(root.Posix("tmp"));
        // Sets the mode outright, so it does not depend on the umask of the process running the
        // tests.
        chmod(root.Posix("tmp").c_str(), 0755);
        setenv("TEMP", "C:\\tmp", 1);
        testPipeQueue = &queue;
        ASSERT_TRUE(PrepareStateDb());
    }
    void TearDown() override
    {
        // The queue is a member of the fixture, so the global pointer must not outlast the test.
        testPipeQueue = nullptr;
        // Some tests switch to the configuration utility; later ones expect the file manager
        // again.
        HostProgramName = L"explorer.exe";
        unsetenv("TEMP");
        NamespaceFolder::TearDown();
    }

    // The POSIX path of the copy of a simple.map version by its hash digit.
    static std::string CopyPath(char digit)
    {
        // The name holds the hash of the version as 40 hex digits. In the manifest these hashes
        // repeat one digit, so '1' gives the copy of T1 and '2' that of T3.
        return wxString(GetSimpleMapCacheFolder() + "vantor_" + std::string(40, digit) + "_simple.map")
            .ToStdString();
    }
    // Cuts off the three characters of "C:\" and maps the rest below the test's root directory.
    std::string Posix(const std::string& windows) const { return root.Posix(windows.substr(3)); }
    // The module's wait thread reads the same database meanwhile: a write
    // waits for its read rather than failing as locked.
    std::string State(const std::string& query)
    {
        return SqliteOutput(DataFile("state.dat"), ".timeout 30000\n" + query);
    }

    BroadcastQueue queue;
};

// The wait thread runs the module's code to its end: it holds the module
// from before it starts until after it let its store and record go.
TEST_F(SimpleMapCopies, TheWaitThreadHoldsTheModuleUntilItHasEnded)
{
    // Taken first because the root folder already holds a reference; only the difference belongs
    // to the thread.
    const int before = moduleReferences;
    auto wait = std::make_shared<SimpleMapWaitRecord>();
    std::int64_t time = -1;
    // No copy exists yet, so the path comes back empty while the restore is requested and a thread
    // waits for its end.
    EXPECT_EQ(FetchSimpleMap(time, "", manifest, wait, &queue, true), "");
    EXPECT_EQ(moduleReferences, before + 1);
    // Plays the service: the thread sees the end time in the table and takes over the result 5.
    State("UPDATE restores SET end_time = 1, result = 5;");
    ASSERT_EQ(WaitForMultipleObjects(1, &wait->doneEvent, FALSE, 20000), WAIT_OBJECT_0);
    // Read only after the event, which the thread signals when the result is in place.
    EXPECT_EQ(wait->result, 5);
    EXPECT_TRUE(WaitUntil([&] { return moduleReferences == before; }));
}

TEST_F(SimpleMapCopies, TheFirstRequestRestoresTheCopyAndTheNextReusesIt)
{
    auto wait = std::make_shared<SimpleMapWaitRecord>();
    std::int64_t time = -1;
    EXPECT_EQ(FetchSimpleMap(time, "", manifest, wait, &queue, true), "");
    // The time goes in and out: -1 asks for the latest and comes back as the time of the version
    // that was chosen.
    EXPECT_EQ(time, T3);
    const std::string copy = CopyPath('2');
    // The request is marked internal, holds the one file and may overwrite an older copy.
    EXPECT_EQ(State("SELECT internal, manifest_path, target_path, overwrite FROM restores JOIN restore_files "
                    "USING (restore_id);"),
              "1|simple.map|" + copy + "|1\n");
    const std::unique_ptr<PipeMessageBase> sent = queue.Pop();
    // Checks the type of the message as well, since a different one would give null here.
    const auto* start = dynamic_cast<const PipeMessage*>(sent.get());
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->code, PipeMessageCode::RestoreStart);
    // The message carries the id under which the request was stored, so the service can find it.
    EXPECT_EQ(std::to_string(start->value64) + "\n", State("SELECT restore_id FROM restores;"));
    EXPECT_EQ(queue.Pop(), nullptr);

    // The service writes the copy and ends the request.
    root.WriteFile(copy.substr(3), kSimpleMap);
    // The copy is written before the request is marked as ended, so whoever waits for the end
    // finds it in place.
    State("UPDATE restores SET end_time = 1, result = 0;");
    ASSERT_EQ(WaitForMultipleObjects(1, &wait->doneEvent, FALSE, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(wait->result, 0);

    // The next request finds the copy and touches it; nothing is written.
    const utimbuf old{1000, 1000};
    // Sets the file's time back to 1000 seconds after 1970, so that a touch by the next request is
    // plain to see.
    ASSERT_EQ(utime(Posix(copy).c_str(), &old), 0);
    time = -1;
    // The path is returned at once this time. The count below shows that no second request was
    // stored.
    EXPECT_EQ(FetchSimpleMap(time, "", manifest, wait, &queue, true), copy);
    struct stat status{};
    ASSERT_EQ(stat(Posix(copy).c_str(), &status), 0);
    EXPECT_GT(status.st_mtime, 1000);
    EXPECT_EQ(State("SELECT COUNT(*) FROM restores;"), "1\n");

    // Between two backups: the older one's copy and time. Before any, or
    // without a restore allowed: no copy and no request.
    time = T2;
    // T2 lies between the two versions, so the one from T1 applies. Its copy is missing and no
    // restore is allowed, so the path is empty; with nothing to wait for, the record may be null.
    EXPECT_EQ(FetchSimpleMap(time, "", manifest, nullptr, &queue, false), "");
    EXPECT_EQ(time, T1);
    time = T1 - 1;
    // A restore is allowed here, but before T1 there is no version that could be restored.
    EXPECT_EQ(FetchSimpleMap(time, "", manifest, wait, &queue, true), "");
    EXPECT_EQ(wait->result, 0);
    EXPECT_EQ(State("SELECT COUNT(*) FROM restores;"), "1\n");
    EXPECT_EQ(queue.Pop(), nullptr);

    // A parsed set name takes its name from the copy.
    PIDLIST_ABSOLUTE list = nullptr;
    // In the segment 5 is the set and 1 its flags; the name Pictures is read from the copy written
    // above.
    ASSERT_EQ(top->ParseDisplayName(nullptr, nullptr, L"::S5:1", nullptr, &list, nullptr), S_OK);
    OwnedItemIdList set(list);
    EXPECT_EQ(GetNamespaceItemName(set.get()), L"Pictures");
    EXPECT_EQ(GetCategoryItemFlags(set.get()), 1u);
    // The copy has no set 7, so there is no name to give the item and parsing fails.
    EXPECT_EQ(top->ParseDisplayName(nullptr, nullptr, L"::S7", nullptr, &list, nullptr), E_FAIL);
    // No checked decimal: an unknown segment, which ends the parse.
    ULONG eaten = 9;
    ASSERT_EQ(top->ParseDisplayName(nullptr, nullptr, L"::S2x", &eaten, &list, nullptr), S_OK);
    EXPECT_EQ(eaten, 0u);
    // Nothing was recognized, yet the call succeeds and hands out an empty list that still has to
    // be freed.
    EXPECT_TRUE(ILIsEmpty(list));
    ILFree(list);
}

// Another administrator may write state.dat: a request for the copy with a
// row of theirs added would run as the user browsing, so it is never
// announced again; a request of the user's own is made instead.
TEST_F(SimpleMapCopies, ARequestWithARowPlantedInItIsNeverAnnouncedAgain)
{
    // Gives the id of the announced request, or -1 when the queue is empty or holds another
    // message.
    const auto announced = [&] {
        const std::unique_ptr<PipeMessageBase> sent = queue.Pop();
        const auto* start = dynamic_cast<const PipeMessage*>(sent.get());
        return start && start->code == PipeMessageCode::RestoreStart ? start->value64 : -1;
    };
    auto first = std::make_shared<SimpleMapWaitRecord>();
    std::int64_t time = -1;
    EXPECT_EQ(FetchSimpleMap(time, "", manifest, first, &queue, true), "");
    const std::int64_t planted = announced();
    ASSERT_GT(planted, 0);
    // Adds a second file to the open request, which then no longer consists of the copy alone.
    State("INSERT INTO restore_files(restore_id, manifest_path, file_size, timestamp, ctime, attributes, "
          "target_path, overwrite) VALUES (" +
          std::to_string(planted) + ", 'C:\\secret', 1, 1, 0, 32, 'C:\\etc\\passwd', 1);");

    auto second = std::make_shared<SimpleMapWaitRecord>();
    time = -1;
    EXPECT_EQ(FetchSimpleMap(time, "", manifest, second, &queue, true), "");
    const std::int64_t own = announced();
    // A larger id shows that a new request was stored; the changed one was not picked up again.
    EXPECT_GT(own, planted);
    EXPECT_EQ(queue.Pop(), nullptr);
    // The new request again holds just the one file.
    EXPECT_EQ(State("SELECT count(*) FROM restore_files WHERE restore_id = " + std::to_string(own) + ";"), "1\n");

    State("UPDATE restores SET end_time = 1, result = 0;");
    // Both requests were ended above, so both threads are waited for before the fixture takes the
    // database and the queue away.
    for (const auto& wait : {first, second})
        ASSERT_EQ(WaitForMultipleObjects(1, &wait->doneEvent, FALSE, 20000), WAIT_OBJECT_0);
}

TEST_F(SimpleMapCopies, TheConfigurationUtilityListsTheSetsAndTheirFiles)
{
    HostProgramName = L"conf.exe";
    // The copy is in place before the first listing, so no restore is needed to show the sets.
    root.WriteFile(CopyPath('2').substr(3), kSimpleMap);
    const Items items = Enumerate(top);
    // Sets follow the drives and servers in the order of their lines. The line with the id "x" is
    // dropped, while "25|Music" is kept although it has no flags.
    EXPECT_EQ(Names(top, items), (std::vector<std::wstring>{L"Drive C:", L"Drive D:", L"\\\\srv", L"Documents",
                                                            L"Pictures", L"Music"}));
    ASSERT_EQ(items.size(), 6u);
    SFGAOF attributes = ~SFGAOF(0);
    LPCITEMIDLIST sets[] = {items[3].get()};
    top->GetAttributesOf(1, sets, &attributes);
    EXPECT_EQ(attributes, 0x20004000u);

    // Files under "2,5" are in 2 and 5, not in 25; a file the manifest
    // does not know is passed over; the line without "|" ends the listing.
    const struct {
        std::size_t item;
        std::vector<std::wstring> files;
    } cases[] = {
        {3, {L"C:\\Users\\me\\file9"}},
        {4, {L"C:\\Users\\me\\file9", L"C:\\Users\\me\\report.doc"}},
        {5, {L"C:\\Users\\me\\file10"}},
    };
    for (const auto& c : cases) {
        IShellFolder2* set = Bind(items[c.item].get());
        ASSERT_NE(set, nullptr);
        IEnumIDList* enumerator = nullptr;
        ASSERT_EQ(set->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &enumerator), S_OK);
        std::vector<std::wstring> files;
        PITEMID_CHILD item = nullptr;
        HRESULT result;
        // Loops by itself instead of using Enumerate, which would hide the code that the last call
        // returns.
        while ((result = enumerator->Next(1, &item, nullptr)) == S_OK) {
            files.push_back(GetNamespaceItemName(item));
            // The item keeps the whole path, since a set gathers files from different folders, and
            // shows only the part after the last backslash.
            EXPECT_EQ(NameOf(set, item, SHGDN_INFOLDER), files.back().substr(files.back().rfind(L'\\') + 1));
            ILFree(item);
        }
        EXPECT_EQ(result, E_FAIL);
        EXPECT_EQ(files, c.files);
        enumerator->Release();
        set->Release();
    }

    // Reset starts again after "FILES"; a clone taken midway yields what its
    // source yields next.
    IShellFolder2* pictures = Bind(items[4].get());
    ASSERT_NE(pictures, nullptr);
    IEnumIDList* enumerator = nullptr;
    ASSERT_EQ(pictures->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &enumerator), S_OK);
    PITEMID_CHILD first = nullptr;
    ASSERT_EQ(enumerator->Next(1, &first, nullptr), S_OK);
    IEnumIDList* clone = nullptr;
    // Cloned after the first file, so source and clone both have report.doc next.
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    PITEMID_CHILD fromSource = nullptr;
    PITEMID_CHILD fromClone = nullptr;
    ASSERT_EQ(enumerator->Next(1, &fromSource, nullptr), S_OK);
    ASSERT_EQ(clone->Next(1, &fromClone, nullptr), S_OK);
    EXPECT_TRUE(ILIsEqual(fromSource, fromClone));
    // The set shows the newest real version: the line at T3 is a deletion, so T2 is given.
    EXPECT_EQ(GetFileItemValues(fromClone).backupTime, std::uint64_t(T2));
    EXPECT_EQ(enumerator->Reset(), S_OK);
    PITEMID_CHILD again = nullptr;
    ASSERT_EQ(enumerator->Next(1, &again, nullptr), S_OK);
    // Reset has to lead back to the first file of the set, not to the top of the copy with its
    // list of sets.
    EXPECT_TRUE(ILIsEqual(first, again));
    for (PITEMID_CHILD item : {first, fromSource, fromClone, again})
        ILFree(item);
    clone->Release();
    enumerator->Release();
    pictures->Release();
}

TEST_F(SimpleMapCopies, ACopyThatBreaksTheFormatShowsNoSets)
{
    HostProgramName = L"conf.exe";
    // One line of more than a megabyte, far longer than a set's line would be.
    const std::string longLine = "2:0|" + std::string(std::size_t(1) << 20, 'x') + "\n";
    // The first copy starts without "CATEGORIES". The second has a proper set before the long
    // line, and that set must not be shown either.
    for (const std::string& copy : {std::string("FILES\nC:\\Users\\me\\file9|2\n"),
                                    "CATEGORIES\n5:1|Pictures\n" + longLine + "\nFILES\n"}) {
        root.WriteFile(CopyPath('2').substr(3), copy);
        // A new root for each copy, so that nothing an earlier folder may have read plays a part.
        CNamespaceFolder* fresh = CNamespaceFolder::CreateRoot(manifest);
        EXPECT_EQ(Names(fresh, Enumerate(fresh)), (std::vector<std::wstring>{L"Drive C:", L"Drive D:", L"\\\\srv"}));
        fresh->Release();
    }
    // A copy that is there but cannot be read does not lead to a new restore.
    EXPECT_EQ(State("SELECT COUNT(*) FROM restores;"), "0\n");
}

TEST_F(SimpleMapCopies, ACopyTheServiceNeverRestoresLeavesTheDrives)
{
    HostProgramName = L"conf.exe";
    // No copy exists and nobody ends the request, so the listing has to stop waiting on its own.
    // It then shows the drives, and the request stays in the table.
    const Items items = Enumerate(top);
    EXPECT_EQ(Names(top, items), (std::vector<std::wstring>{L"Drive C:", L"Drive D:", L"\\\\srv"}));
    EXPECT_EQ(State("SELECT COUNT(*) FROM restores WHERE internal = 1;"), "1\n");
}

// The icon location an object gives, as "file,index", or the error.
std::wstring IconOf(IShellFolder* folder, std::vector<LPCITEMIDLIST> items, unsigned flags = 0)
{
    IExtractIconW* icon = nullptr;
    const HRESULT result = folder->GetUIObjectOf(nullptr, unsigned(items.size()), items.data(), IID_IExtractIconW,
                                                 nullptr, reinterpret_cast<void**>(&icon));
    // A refusal of the whole selection and a failed location below give the same form of text, so
    // the cases need not tell them apart.
    if (FAILED(result))
        return L"error " + std::to_wstring(unsigned(result));
    // The presets "?" and 99 would show in the result if a successful call left an output
    // unwritten.
    wchar_t file[MAX_PATH] = L"?";
    int index = 99;
    unsigned outFlags = 0;
    const HRESULT located = icon->GetIconLocation(flags, file, MAX_PATH, &index, &outFlags);
    EXPECT_EQ(outFlags, GIL_PERCLASS);
    // S_FALSE tells the caller to load the icon itself from the file and index given.
    EXPECT_EQ(icon->Extract(file, 0, nullptr, nullptr, 0), S_FALSE);
    icon->Release();
    return FAILED(located) ? L"error " + std::to_wstring(unsigned(located)) : std::wstring(file) + L"," +
                                                                               std::to_wstring(index);
}

TEST_F(NamespaceFolder, ItemsNameTheIconsOfTheirKinds)
{
    const std::string path = root.Path();
    // Limits the accounts to a single one inside the test's directory while the system keys are
    // written; the source is reset right afterwards.
    SetUserAccountSource([path] { return std::vector<UserAccount>{{"root", 0, 0, path + "/root"}}; });
    ASSERT_TRUE(WriteSystemKeys(L"C:\\tmp"));
    SetUserAccountSource({});
    const auto classes = [](const wxString& key, const wxString& value) {
        wxRegKey entry("HKLM\\Software\\Classes\\" + key);
        // Sets the default value of the key. A failed assertion leaves only this lambda, not the
        // test.
        ASSERT_TRUE(entry.Create() && entry.SetValue("", value));
    };
    // The icon may stand right below the extension, with no class in between. The variable in the
    // path is handed on unexpanded.
    classes(".txt\\DefaultIcon", "%x%\\notepad.exe,-5");
    classes(".doc", "Word.Document");
    // CurVer leads on to another class, and its icon wins over the one of Word.Document itself.
    classes("Word.Document\\CurVer", "Word.Document.8");
    classes("Word.Document.8\\DefaultIcon", "C:\\word.exe,1");
    classes("Word.Document\\DefaultIcon", "C:\\old.exe");
    classes(".odt", "Writer.Document");
    // A location without an index counts as index 0.
    classes("Writer.Document\\DefaultIcon", "C:\\writer.exe");

    const std::wstring system = L"C:\\var\\lib\\windows\\system32\\";
    OwnedItemIdList time(MakeBackupTimeItem(T1));
    OwnedItemIdList drive(MakeFolderItem(L"C:"));
    OwnedItemIdList otherDrive(MakeFolderItem(L"D:"));
    OwnedItemIdList folder(MakeFolderItem(L"Users"));
    OwnedItemIdList server(MakeFolderItem(L"\\\\srv"));
    OwnedItemIdList set(MakeCategoryItem(2, 0, L"Documents"));
    const auto file = [](const wchar_t* name) {
        return OwnedItemIdList(MakeFileItem(NamespaceItemKind::File, {}, name));
    };
    OwnedItemIdList text = file(L"a.txt");
    // Upper case in the extension must lead to the same key as ".txt".
    OwnedItemIdList upper = file(L"B.TXT");
    OwnedItemIdList document = file(L"report.doc");
    OwnedItemIdList writer = file(L"notes.odt");
    OwnedItemIdList bare = file(L"README");
    // The only dot is in the name of the folder, so the file has no extension and no icon.
    OwnedItemIdList dottedFolder(
        MakeFileItem(NamespaceItemKind::FileVersion, {}, L"C:\\my.folder\\README"));
    const std::wstring failed = L"error " + std::to_wstring(unsigned(E_FAIL));
    // A location is "file,index", or the error text for E_FAIL. The two drives may be asked for
    // together because they share one icon, and GIL_OPENICON changes the index of a folder from 3
    // to 4.
    const struct {
        std::vector<LPCITEMIDLIST> items;
        unsigned flags;
        std::wstring location;
    } cases[] = {
        {{time.get()}, 0, system + L"timedate.cpl,0"},
        {{drive.get(), otherDrive.get()}, 0, system + L"shell32.dll,8"},
        {{folder.get()}, 0, system + L"shell32.dll,3"},
        {{folder.get()}, GIL_OPENICON, system + L"shell32.dll,4"},
        {{set.get()}, 0, system + L"shell32.dll,3"},
        {{server.get()}, 0, system + L"shell32.dll,15"},
        {{text.get()}, 0, L"%x%\\notepad.exe,-5"},
        {{upper.get()}, 0, L"%x%\\notepad.exe,-5"},
        {{document.get()}, 0, L"C:\\word.exe,1"},
        {{writer.get()}, 0, L"C:\\writer.exe,0"},
        {{bare.get()}, 0, failed},
        {{dottedFolder.get()}, 0, failed},
        // Items must agree: a drive with a folder, or two files, fail.
        {{drive.get(), folder.get()}, 0, failed},
        {{text.get(), upper.get()}, 0, failed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IconOf(top, c.items, c.flags), c.location) << wxString(c.location);

    IExtractIconW* icon = nullptr;
    LPCITEMIDLIST none[] = {nullptr};
    // An empty selection is no error, but there is no object to hand out either, so the pointer is
    // null.
    EXPECT_EQ(top->GetUIObjectOf(nullptr, 0, none, IID_IExtractIconW, nullptr, reinterpret_cast<void**>(&icon)), S_OK);
    EXPECT_EQ(icon, nullptr);
    // A buffer too short takes what fits and the terminating zero.
    LPCITEMIDLIST one[] = {time.get()};
    ASSERT_EQ(top->GetUIObjectOf(nullptr, 1, one, IID_IExtractIconW, nullptr, reinterpret_cast<void**>(&icon)), S_OK);
    wchar_t shortBuffer[10];
    int index = -1;
    EXPECT_EQ(icon->GetIconLocation(0, shortBuffer, 10, &index, nullptr), S_OK);
    // Ten characters take nine of the path and the zero, and unlike a command string this still
    // counts as a success.
    EXPECT_EQ(std::wstring(shortBuffer), system.substr(0, 9));
    // The index is required, while the flags may be null as in the call before.
    EXPECT_EQ(icon->GetIconLocation(0, shortBuffer, 10, nullptr, nullptr), E_POINTER);
    icon->Release();
    // Only the root folder is left alive, so the icon objects have given their references back.
    EXPECT_EQ(moduleReferences, 1);
}

} // namespace
