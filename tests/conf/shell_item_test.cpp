/*
 * Checks how a shell item finds its path, name, size, time, type and icon, whether it starts from
 * a path, from a child of a given folder or from values handed to it. The fixture writes a few
 * files, maps drive D: to them and reloads the map, which has to happen before a D: path is
 * resolved. Small fake folders and an empty type registry steer the cases that real files cannot
 * produce. The registry is shared, so TearDown resets it after each test.
 */
#include "conf/app/shell_item.h"
#include "conf/app/shell_items.h"
#include "conf/app/system_image_list.h"
#include "conf/app/tavro_configuration.h"
#include "platform/drives/drive_map.h"
#include "platform/shell/file_types.h"
#include "platform/shell/shell_folder_base.h"
#include "tests/conf/conf_fixture.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

// A namespace folder whose children are their own parsing names.
class ParsingNameFolder : public ShellFolderBase {
public:
    ParsingNameFolder() : ShellFolderBase(nullptr) {}
    // Enumerating, binding and parsing are refused; this folder only has to give names.
    HRESULT EnumObjects(HWND, SHCONTF, IEnumIDList**) override { return E_NOTIMPL; }

protected:
    HRESULT BindChild(LPCITEMIDLIST, IShellFolder**) override { return E_INVALIDARG; }
    HRESULT ParseChild(const std::wstring&, OwnedItemIdList&, std::wstring&) override { return E_NOTIMPL; }
    HRESULT ChildName(LPCITEMIDLIST child, SHGDNF, std::wstring& name) override
    {
        // The bytes of the item id are the name itself in UTF-8, whatever kind of name the flags
        // ask for.
        name = wxString::FromUTF8(std::string(ItemIdBytes(child))).ToStdWstring();
        return S_OK;
    }
    SFGAOF ChildAttributes(LPCITEMIDLIST, SFGAOF) override { return 0; }
};

// A namespace folder that parses any name to an item of another name.
class RenamingFolder : public ParsingNameFolder {
protected:
    HRESULT ParseChild(const std::wstring&, OwnedItemIdList& child, std::wstring& rest) override
    {
        // The item's name never matches the one asked for, which is what the caller has to notice.
        // The id is handed over to child, which owns it.
        child.reset(MakeItemId("::{A}\\elsewhere"));
        // An empty rest says the whole name was parsed.
        rest.clear();
        return S_OK;
    }
};

// Knows no extension at all, so type names have to come from the fallback texts.
class NoFileTypes : public FileTypeRegistry {
public:
    bool GetFileType(const std::wstring&, FileType&) override { return false; }
};

class ShellItemTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        root.WriteFile("data\\docs\\readme", "r");
        // The five characters are the size expected of setup.exe below.
        root.WriteFile("data\\docs\\setup.exe", "12345");
        root.WriteFile("data\\docs\\notes.txt", "n");
        root.WriteFile("etc\\drivemap", "D: " + root.Posix("data") + "\n");
        ReloadDriveMap();
    }
    void TearDown() override
    {
        SetFileTypeRegistry(nullptr);
        ConfTest::TearDown();
    }
};

} // namespace

TEST_F(ShellItemTest, APathResolvesThroughTheShellToItsNameSizeTimeAndIcon)
{
    struct stat status {};
    ASSERT_EQ(stat(root.Posix("data\\docs\\setup.exe").c_str(), &status), 0);
    ShellItem item(wxS("D:\\docs\\setup.exe"));
    EXPECT_EQ(item.GetPath(), wxS("D:\\docs\\setup.exe"));
    EXPECT_FALSE(item.IsPathSource());
    EXPECT_EQ(item.GetDisplayName(), wxS("setup.exe"));
    EXPECT_EQ(item.GetSize(), 5);
    // Seconds and nanoseconds become whole milliseconds, cut off and not rounded: 12 s and
    // 345678901 ns give 12345.
    EXPECT_EQ(item.GetModifiedTime(), std::int64_t(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000);
    // The name alone looks no icon up.
    EXPECT_FALSE(item.IsDisplayFetched());
    item.FetchDisplayInfo();
    EXPECT_FALSE(GetSystemIconLocation(item.GetIcon()).empty());

    SystemImageList images;
    // An icon is an index, so it is usable only while it is below the image count.
    EXPECT_GT(images.GetImageCount(), item.GetIcon());

    ShellItem folder(wxS("D:\\docs"));
    folder.FetchDisplayInfo();
    EXPECT_EQ(GetSystemIconLocation(folder.GetIcon()), L"folder");
    EXPECT_EQ(GetSystemIconLocation(folder.GetOpenIcon()), L"folder-open");

    ShellItem computer(wxS("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"));
    EXPECT_TRUE(computer.IsPathSource());
    EXPECT_EQ(computer.GetDisplayName(), GetComputerFolderName());
    EXPECT_EQ(computer.GetDisplayName(), wxS("Computer"));
}

// Parsing within a known folder must give the same answers as resolving the full path. That
// includes a file that does not exist and a folder that returns another item.
TEST_F(ShellItemTest, AnItemParsedInItsFolderAnswersAsOneParsedFromItsPath)
{
    IShellFolder* docs = nullptr;
    ASSERT_TRUE(SUCCEEDED(BindToFolder(wxS("D:\\docs"), &docs)));
    IShellFolder* renaming = new RenamingFolder();
    const struct {
        const wchar_t* path;
        IShellFolder* folder;
    } cases[] = {
        {L"D:\\docs\\setup.exe", docs},
        {L"D:\\docs\\readme", docs},
        {L"D:\\docs\\gone", docs},
        // A folder that names the item otherwise is not taken as its parent.
        {L"D:\\docs\\notes.txt", renaming},
    };
    for (const auto& c : cases) {
        ShellItem plain{wxString(c.path)};
        ShellItem parsed(c.path, c.folder, nullptr);
        EXPECT_EQ(parsed.GetSize(), plain.GetSize()) << c.path;
        EXPECT_EQ(parsed.GetModifiedTime(), plain.GetModifiedTime()) << c.path;
        EXPECT_EQ(parsed.GetDisplayName(), plain.GetDisplayName()) << c.path;
        EXPECT_EQ(parsed.GetPath(), plain.GetPath()) << c.path;
        EXPECT_EQ(parsed.IsPathSource(), plain.IsPathSource()) << c.path;
        EXPECT_EQ(parsed.GetTypeName(), plain.GetTypeName()) << c.path;
        parsed.FetchDisplayInfo();
        plain.FetchDisplayInfo();
        EXPECT_EQ(parsed.GetIcon(), plain.GetIcon()) << c.path;
        EXPECT_EQ(parsed.GetOpenIcon(), plain.GetOpenIcon()) << c.path;
        // The folder is kept as parent only if it is docs and the file exists. The existing files
        // have a size above 0, while "gone" has 0 and so gets no parent.
        EXPECT_EQ(parsed.GetParentFolder() == docs, c.folder == docs && plain.GetSize() > 0) << c.path;
    }
    // Releases the test's own references; the items made in the loop are already gone.
    renaming->Release();
    docs->Release();
}

TEST_F(ShellItemTest, TypesComeFromTheRegistryOrTheBrandingTexts)
{
    ShellItem text(wxS("D:\\docs\\notes.txt"));
    FileType desktopText;
    // The description depends on the system, so it is looked up here instead of being written out.
    ASSERT_TRUE(GetFileTypeRegistry()->GetFileType(L"txt", desktopText));
    EXPECT_EQ(text.GetTypeName(), wxString(desktopText.description));

    SetFileTypeRegistry(std::make_shared<NoFileTypes>());
    EXPECT_EQ(ShellItem(wxS("D:\\docs\\readme")).GetTypeName(), wxS("t1638"));
    // Without a registered type the extension goes into the text in capitals, and a name without
    // extension gets a text of its own.
    EXPECT_EQ(ShellItem(wxS("D:\\docs\\setup.exe")).GetTypeName(), wxS("t1637[EXE]"));
}

// At most three class ids are taken off the front. Of four before x, the fourth stays and gives
// ::{D}\x; a single one leaves an empty path.
TEST_F(ShellItemTest, NamespaceItemsDropUpToThreeLeadingClassIds)
{
    struct Case {
        const char* parsingName;
        const wchar_t* path;
    } cases[] = {
        {"::{A}\\::{B}\\C:\\dir", L"C:\\dir"},
        {"::{A}\\::{B}\\::{C}\\::{D}\\x", L"::{D}\\x"},
        {"::{A}", L""},
    };
    auto* folder = new ParsingNameFolder();
    for (const Case& c : cases) {
        ShellItem item(folder, MakeItemId(c.parsingName));
        EXPECT_EQ(item.GetPath(), wxString(c.path)) << c.parsingName;
        ShellItem copy(item);
        EXPECT_EQ(copy.GetPath(), wxString(c.path));
    }
    folder->Release();
}

// Drive Q: is not in the drive map, so the size and time can only be the ones passed in, and the
// icon follows from the extension.
TEST_F(ShellItemTest, AFileKnownByNameOnlyNeverTouchesTheDisk)
{
    ShellItem item(wxS("Q:\\nowhere\\report.txt"), 1234, 86400000);
    EXPECT_EQ(item.GetDisplayName(), wxS("report.txt"));
    EXPECT_EQ(item.GetSize(), 1234);
    EXPECT_EQ(item.GetModifiedTime(), 86400000);
    EXPECT_TRUE(item.IsPathSource());
    EXPECT_EQ(GetSystemIconLocation(item.GetIcon()), L"text-x-generic");

    ShellItem missing(wxS("D:\\docs\\gone"));
    // An item resolved by path whose file is missing has the time -1 for unknown and the size 0.
    EXPECT_EQ(missing.GetModifiedTime(), -1);
    EXPECT_EQ(missing.GetSize(), 0);
}

TEST(FileTimeTest, UnreadableAndPre1970TimesAreUnknown)
{
    // The start of 1970 in units of 100 ns since 1601. One millisecond is 10000 units, so epoch -
    // 10000 is the last whole millisecond before it.
    const std::uint64_t epoch = 116444736000000000ULL;
    EXPECT_EQ(FileTimeToMilliseconds(0), -1);
    EXPECT_EQ(FileTimeToMilliseconds(epoch - 10000), -1);
    EXPECT_EQ(FileTimeToMilliseconds(~0ULL), -1);
    // 0 is a valid time, the start of 1970 itself, which is why unknown is -1.
    EXPECT_EQ(FileTimeToMilliseconds(epoch), 0);
    EXPECT_EQ(FileTimeToMilliseconds(epoch + 12345 * 10000ULL), 12345);
}
