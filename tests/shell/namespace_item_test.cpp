/*
 * Checks the item records and display names of the backup namespace against fixed values. The
 * first tests build an item, look at its raw bytes and read its fields back, so the layout and the
 * accessors are held to the same numbers. The later ones pass a folder view, an item and SHGDN
 * flags to the naming routines and compare the text; they need NamespaceNames, which fixes zone
 * and locale and loads the class ids first.
 */
#include "platform/com/com.h"
#include "shell/core/namespace_display_names.h"
#include "shell/core/namespace_item.h"
#include "shell/core/shell_class_ids.h"
#include "tests/runtime/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Item lists belong to the COM task allocator and must go back to it, so the default delete of
// unique_ptr would be wrong here.
struct TaskMemory {
    void operator()(ITEMIDLIST* item) const { CoTaskMemFree(item); }
};
using Item = std::unique_ptr<ITEMIDLIST, TaskMemory>;

std::vector<unsigned char> RecordBytes(const Item& item)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(item.get());
    // The record and the two bytes that end the list.
    return std::vector<unsigned char>(bytes, bytes + GetNamespaceItemSize(item.get()) + 2);
}

TEST(NamespaceItem, FileRecordsAreRoundedToFourBytesAndZeroFilled)
{
    const NamespaceFileValues values{-1, 0x20, 0x1122334455667788ull, 7, 1200000000};
    // A record takes 44 bytes, two per name unit and two for the terminator, rounded up to four:
    // "ab" gives 44 + 4 + 2 = 50, so 52, while "abc" gives exactly 52.
    const struct {
        std::wstring name;
        std::uint16_t size;
    } cases[] = {{L"a", 48}, {L"ab", 52}, {L"abc", 52}, {L"abcd", 56}};
    for (const auto& c : cases) {
        Item item(MakeFileItem(NamespaceItemKind::File, values, c.name));
        ASSERT_TRUE(item);
        const std::vector<unsigned char> bytes = RecordBytes(item);
        EXPECT_EQ(GetNamespaceItemSize(item.get()), c.size);
        EXPECT_EQ(bytes[2], 8);
        // Name units, then only zeros: terminator, padding and the list's end.
        for (size_t at = 44 + 2 * c.name.size(); at < bytes.size(); ++at)
            EXPECT_EQ(bytes[at], 0) << "byte " << at << " of " << c.size;
        // Unaligned 64-bit mtime at offset 20, little-endian.
        EXPECT_EQ(bytes[20], 0x88);
        EXPECT_EQ(bytes[27], 0x11);
        EXPECT_EQ(GetNamespaceItemName(item.get()), c.name);
        const NamespaceFileValues back = GetFileItemValues(item.get());
        EXPECT_EQ(back.fileSize, -1);
        EXPECT_EQ(back.mtime, values.mtime);
        EXPECT_EQ(back.backupTime, values.backupTime);
    }
}

// Bytes left unset would count too, since RecordBytes copies the whole record.
TEST(NamespaceItem, EqualValuesGiveEqualBytes)
{
    Item first(MakeCategoryItem(3, 0x1f, L"Documents"));
    Item second(MakeCategoryItem(3, 0x1f, L"Documents"));
    EXPECT_EQ(RecordBytes(first), RecordBytes(second));
    EXPECT_EQ(GetNamespaceItemSize(first.get()), 16 + 20);
    EXPECT_EQ(GetCategoryItemId(first.get()), 3);
    EXPECT_EQ(GetCategoryItemFlags(first.get()), 0x1fu);

    Item folder(MakeFolderItem(L"C:"));
    // 8 bytes of head and 6 for the name with its terminator make 14, rounded up to 16.
    EXPECT_EQ(GetNamespaceItemSize(folder.get()), 16);
    Item time(MakeBackupTimeItem(-5));
    EXPECT_EQ(GetNamespaceItemSize(time.get()), 16);
    // The time is signed, so one before 1970 comes back unchanged.
    EXPECT_EQ(GetBackupTimeItemTime(time.get()), -5);
}

TEST(NamespaceItem, NamesBeyondSixteenBitsAreCutAndCharactersAboveTheBasePlaneRoundTrip)
{
    Item wide(MakeFolderItem(L"x\U0001F600y"));
    // The character above the base plane takes two 16-bit units, so with the terminator there are
    // five: 8 + 10 = 18, rounded up to 20.
    EXPECT_EQ(GetNamespaceItemSize(wide.get()), 8 + 12);
    EXPECT_EQ(GetNamespaceItemName(wide.get()), L"x\U0001F600y");

    // 40000 units need more than 80000 bytes, beyond the record's 16-bit size; the name is cut and
    // the item still made.
    Item longName(MakeFileItem(NamespaceItemKind::FileVersion, {}, std::wstring(40000, L'n')));
    ASSERT_TRUE(longName);
    const std::uint16_t size = GetNamespaceItemSize(longName.get());
    EXPECT_EQ(size % 4, 0);
    EXPECT_GE(size, 0xFFF0);
    // The cut name keeps its terminator and fills the record: a size of 0xFFF0 would leave (65520
    // - 44) / 2 - 1 = 32737 units.
    EXPECT_EQ(GetNamespaceItemName(longName.get()).size(), (size - 44u) / 2 - 1);
}

// Display names with the stand-in branding module's texts, in UTC and the
// C locale (short date MM/dd/yy, time HH:mm).
class NamespaceNames : public MachineTest {
protected:
    void SetUp() override
    {
        // Zone and locale are set before the base fixture starts; tzset makes the C library take
        // up the new zone in this running process.
        setenv("TZ", "UTC", 1);
        setenv("LC_ALL", "C", 1);
        tzset();
        MachineTest::SetUp();
        LoadShellClassIds();
    }

    // The class id of My Computer, then the namespace's own, which is read at each call; use it
    // after SetUp has loaded the ids.
    static std::wstring Root() { return L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::" + NamespaceFolderClsidText; }
};

TEST_F(NamespaceNames, TimesAreShownInLocalTimeWithTheUserPatterns)
{
    const auto [date, time] = FormatBackupTimeTexts(1200000000);
    EXPECT_EQ(date, L"01/10/08");
    EXPECT_EQ(time, L"21:20");
    EXPECT_EQ(NamespaceRootParsingName(), Root());
    EXPECT_EQ(NamespaceFolderClsidText, L"{06bb419f-1fb6-48fe-b1bc-57e9fffd8b74}");
}

TEST_F(NamespaceNames, FolderNamesFollowTheTable)
{
    // The second value picks the ending of an address bar name: 0 the latest backup, -1 everything
    // backed up, a positive one that time.
    const NamespaceFolderView timeRoot{L"", 0, 0, 0};
    const NamespaceFolderView everything{L"C:\\docs", -1, 0, 1};
    const NamespaceFolderView atTime{L"C:\\docs", 1200000000, 0, 1};
    Item drive(MakeFolderItem(L"C:"));
    Item sub(MakeFolderItem(L"sub"));
    const struct {
        const NamespaceFolderView* folder;
        ITEMIDLIST* item;
        SHGDNF flags;
        std::wstring text;
    } cases[] = {
        {&timeRoot, drive.get(), SHGDN_FORADDRESSBAR, L"Drive C: (latest backup)"},
        {&timeRoot, drive.get(), SHGDN_FORADDRESSBAR | SHGDN_FORPARSING, L"C:\\ (latest backup)"},
        {&timeRoot, drive.get(), SHGDN_FORADDRESSBAR | SHGDN_INFOLDER, L"Drive C:"},
        {&timeRoot, drive.get(), SHGDN_FORPARSING | SHGDN_INFOLDER, L"C:"},
        {&timeRoot, drive.get(), SHGDN_FORPARSING, Root() + L"\\C:"},
        {&timeRoot, drive.get(), SHGDN_INFOLDER, L"Drive C:"},
        {&timeRoot, drive.get(), SHGDN_NORMAL, L"Drive C: in vantor Online Backup"},
        // The drive test holds only in a time root.
        {&everything, drive.get(), SHGDN_INFOLDER, L"C:"},
        {&everything, sub.get(), SHGDN_FORADDRESSBAR, L"sub (everything vantor has backed up)"},
        {&atTime, sub.get(), SHGDN_FORADDRESSBAR | SHGDN_FORPARSING, L"C:\\docs\\sub (backup of 01/10/08 21:20)"},
        {&atTime, sub.get(), SHGDN_FORPARSING, Root() + L"\\C:\\docs\\sub"},
        {&atTime, sub.get(), SHGDN_NORMAL, L"sub in vantor Online Backup"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFolderDisplayName(*c.folder, c.item, c.flags), c.text) << c.flags;
}

TEST_F(NamespaceNames, FileCategoryAndTimeNamesFollowTheTables)
{
    const NamespaceFolderView folder{L"C:\\docs", 0, 0, 1};
    const NamespaceFolderView setFolder{L"", 1200000000, 1200000000, 5};
    Item file(MakeFileItem(NamespaceItemKind::File, {1, 0, 0, 0, 1200000000}, L"a.txt"));
    // Versions of one file share its name, so a version's parsing name is its time, ::B1200000000,
    // in place of a.txt.
    Item version(MakeFileItem(NamespaceItemKind::FileVersion, {1, 0, 0, 0, 1200000000}, L"a.txt"));
    // The set's folder has no path, so the item's name is the full path; the normal name shows
    // just its last part.
    Item inSet(MakeFileItem(NamespaceItemKind::FileVersion, {1, 0, 0, 0, 1200000000}, L"C:\\docs\\a.txt"));
    // The parsing name writes the id, then the flags in hexadecimal: 2 and 0x1a make ::S2:1a.
    Item set(MakeCategoryItem(2, 0x1a, L"Documents"));
    Item time(MakeBackupTimeItem(1200000000));
    // Unlike a folder, a file keeps its address bar ending when SHGDN_INFOLDER is set too: a.txt
    // (latest backup) here, plain Drive C: in the table above.
    const struct {
        std::wstring (*routine)(const NamespaceFolderView&, LPCITEMIDLIST, SHGDNF);
        const NamespaceFolderView* folder;
        ITEMIDLIST* item;
        SHGDNF flags;
        std::wstring text;
    } cases[] = {
        {GetFileDisplayName, &folder, file.get(), SHGDN_FORADDRESSBAR | SHGDN_INFOLDER, L"a.txt (latest backup)"},
        {GetFileDisplayName, &folder, file.get(), SHGDN_FORPARSING, Root() + L"\\C:\\docs\\a.txt"},
        {GetFileDisplayName, &folder, version.get(), SHGDN_FORPARSING | SHGDN_INFOLDER, L"::B1200000000"},
        {GetFileDisplayName, &folder, version.get(), SHGDN_FORPARSING, Root() + L"\\C:\\docs\\::B1200000000"},
        {GetFileDisplayName, &folder, file.get(), SHGDN_NORMAL, L"a.txt in C:\\docs"},
        {GetFileDisplayName, &setFolder, inSet.get(), SHGDN_NORMAL, L"a.txt"},
        {GetFileDisplayName, &setFolder, inSet.get(), SHGDN_FORPARSING, Root() + L"\\::B1200000000\\C:\\docs\\a.txt"},
        {GetCategoryDisplayName, &setFolder, set.get(), SHGDN_FORPARSING | SHGDN_INFOLDER, L"::S2:1a"},
        {GetCategoryDisplayName, &setFolder, set.get(), SHGDN_FORPARSING, Root() + L"\\::B1200000000\\::S2:1a"},
        {GetCategoryDisplayName, &setFolder, set.get(), SHGDN_INFOLDER, L"Documents"},
        {GetCategoryDisplayName, &setFolder, set.get(), SHGDN_NORMAL, L"Documents (backup of 01/10/08 21:20)"},
        {GetBackupTimeDisplayName, &folder, time.get(), SHGDN_FORPARSING | SHGDN_INFOLDER, L"::B1200000000"},
        {GetBackupTimeDisplayName, &folder, time.get(), SHGDN_FORPARSING, Root() + L"\\::B1200000000"},
        {GetBackupTimeDisplayName, &folder, time.get(), SHGDN_INFOLDER, L"Backup of 01/10/08 21:20"},
        {GetBackupTimeDisplayName, &folder, time.get(), SHGDN_NORMAL, L"Backup of 01/10/08 21:20 (vantor)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.routine(*c.folder, c.item, c.flags), c.text) << c.flags;
}

} // namespace
