// The run's file list from a real configuration, scan cache and change
// journal, and simple.map written from it, byte for byte.
#include "runtime/system/device_path.h"
#include "runtime/text/name_key.h"
#include "service/backup/backup_file_list.h"
#include "service/backup/simple_map.h"
#include "stores/changes/changes.h"
#include "stores/config/configuration_store.h"
#include "stores/scan/scan_cache.h"
#include "tests/stores/config_fixture.h"
#include "tests/support/string_list.h"

#include <filesystem>
#include <set>

namespace {

// Docs and Everything both take C:\docs; Private keeps its folder out of
// every set; Off is switched off; C:\fs is selected in the file system.
const char kConfiguration[] =
    "INSERT INTO sets (rowid, guid, name, selected, excluded) VALUES\n"
    " (3, 'g3', 'Docs', 1, 0), (5, 'g5', 'Everything', 1, 0), (7, 'g7', 'Private', 1, 1), (8, 'g8', 'Off', 0, 0);\n"
    "INSERT INTO fsitems VALUES (3, 1, 'C:\\docs'), (5, 1, 'C:\\docs'), (5, 1, 'C:\\music'),\n"
    " (7, 1, 'C:\\docs\\private'), (8, 1, 'C:\\docs');\n"
    "INSERT INTO exclusions VALUES ('C:\\docs\\excluded.txt');\n"
    "INSERT INTO filesystem VALUES (7, 'C:\\fs');\n";

class BackupFileListTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        for (const char* folder : {"docs/private", "music", "fs", "elsewhere"})
            root.WriteFile(std::string(folder) + "/.keep", "");
    }

    static void AddSetContents(std::initializer_list<const wchar_t*> paths)
    {
        ScanCache cache;
        ASSERT_TRUE(cache.AddSetContents(StringList(paths)));
    }

    static void AddFsContents(std::initializer_list<const wchar_t*> paths)
    {
        ScanCache cache;
        ASSERT_TRUE(cache.AddFsContents(StringList(paths)));
    }

    // A write to the file logged in the change journal at time 100.
    static void AddChange(const wxString& path)
    {
        const DevicePath devicePath = MakeDevicePath(path);
        ASSERT_FALSE(devicePath.device.empty());
        FilterLogUpdater updater;
        const std::int64_t id = updater.GetFileId(devicePath.device, devicePath.path);
        ASSERT_TRUE(updater.AddEntry(id, 100, OpWrite, 0, 10));
    }

    void Build(ConfigurationStore& configuration)
    {
        ScanCache cache;
        ChangesDb changes;
        BuildBackupFileList(configuration, cache, changes, 200, files, map);
    }

    std::string SimpleMap() const { return root.ReadFile("var/lib/vantor/simple.map"); }

    NameKeySet files;
    FileToSetsMap map;
};

TEST_F(BackupFileListTest, SetsAndSelectionsGiveTheFilesAndTheMap)
{
    MakeConf(kConfiguration);
    AddSetContents({L"C:\\docs\\a.txt", L"C:\\docs\\a.txt:stream", L"C:\\docs\\excluded.txt",
                    L"C:\\docs\\private\\secret.txt", L"C:\\docs\\raw|bar.txt", L"C:\\music\\song.mp3", L""});
    AddFsContents({L"C:\\fs\\listed.txt", L"C:\\elsewhere\\unmarked.txt", L"C:\\docs\\private\\fs.txt"});
    AddChange(L"C:\\fs\\changed.txt");
    AddChange(L"C:\\docs\\a.txt");
    AddChange(L"C:\\docs\\new.txt");
    AddChange(L"C:\\docs\\private\\changed.txt");
    ConfigurationStore configuration;
    ASSERT_TRUE(configuration.IsLoaded());
    Build(configuration);

    // The set order of the configuration: normal sets by name, then exclusion sets.
    EXPECT_EQ(files, (NameKeySet{L"C:\\docs\\a.txt", L"C:\\docs\\raw|bar.txt", L"C:\\docs\\new.txt",
                                  L"C:\\music\\song.mp3", L"C:\\fs\\changed.txt", L"C:\\fs\\listed.txt"}));
    ASSERT_TRUE(WriteSimpleMap(configuration.GetSets().sets, map, nullptr));
    // The excluded file is no file of the run, yet its sets are listed.
    EXPECT_EQ(SimpleMap(), "CATEGORIES\r\n"
                           "3:1|Docs\r\n"
                           "5:1|Everything\r\n"
                           "\r\n"
                           "FILES\r\n"
                           "C:\\docs\\a.txt|3,5\r\n"
                           "C:\\docs\\excluded.txt|3,5\r\n"
                           "C:\\docs\\new.txt|3,5\r\n"
                           "C:\\docs\\raw\xEF\x81\xBC" "bar.txt|3,5\r\n"
                           "C:\\music\\song.mp3|5\r\n");
}

TEST_F(BackupFileListTest, StreamsAreListedWhenTheyAreBackedUp)
{
    MakeConf(kConfiguration);
    SetOption(L"backupadss", 1);
    AddSetContents({L"C:\\docs\\a.txt:stream"});
    ConfigurationStore configuration;
    Build(configuration);
    EXPECT_EQ(files, NameKeySet{L"C:\\docs\\a.txt:stream"});
}

TEST_F(BackupFileListTest, WithoutSelectedSetsTheMapHasNoLines)
{
    MakeConf("INSERT INTO sets (rowid, guid, name, selected) VALUES (3, 'g3', 'Docs', 0);\n");
    ConfigurationStore configuration;
    Build(configuration);
    ASSERT_TRUE(WriteSimpleMap(configuration.GetSets().sets, map, nullptr));
    EXPECT_EQ(SimpleMap(), "CATEGORIES\r\n\r\nFILES\r\n");
}

TEST_F(BackupFileListTest, AMapThatCannotBeWrittenIsSaidSo)
{
    MakeConf("INSERT INTO sets (rowid, guid, name, selected) VALUES (3, 'g3', 'Docs', 1);\n");
    ConfigurationStore configuration;
    Build(configuration);
    // A folder where the file should go: it cannot be created.
    std::filesystem::create_directories(root.Posix("var/lib/vantor/simple.map"));
    EXPECT_FALSE(WriteSimpleMap(configuration.GetSets().sets, map, nullptr));
}

TEST_F(BackupFileListTest, MapOrderIsTheOrdinalOrderOfUtf16)
{
    // U+10000 is written with surrogates, which sort below U+E000.
    const wxString astral = wxString::FromUTF8("C:\\\xF0\x90\x80\x80");
    const wxString privateUse = wxString::FromUTF8("C:\\\xEE\x80\x80");
    const std::vector<std::pair<wxString, wxString>> ordered = {
        {L"C:\\a", L"C:\\b"}, {L"C:\\a", L"C:\\a\\b"}, {L"C:\\Z", L"C:\\a"}, {astral, privateUse},
        {L"C:\\\u4E00", astral}, {privateUse + L"a", privateUse + L"b"}};
    for (const auto& [first, second] : ordered) {
        EXPECT_TRUE(Utf16Order()(first, second)) << first;
        EXPECT_FALSE(Utf16Order()(second, first)) << first;
    }
    NameKeySet names;
    for (const auto& [first, second] : ordered) {
        names.insert(first);
        names.insert(second);
        const std::string_view* firstKey = &*names.find(first);
        const std::string_view* secondKey = &*names.find(second);
        EXPECT_TRUE(KeyUtf16Order()(firstKey, secondKey)) << first;
        EXPECT_FALSE(KeyUtf16Order()(secondKey, firstKey)) << first;
    }
}

TEST(FileToSetsMapTest, PathsComeInOrderEachWithItsSetsOnceAsAdded)
{
    const wxString astral = wxString::FromUTF8("C:\\\xF0\x90\x80\x80");
    const wxString privateUse = wxString::FromUTF8("C:\\\xEE\x80\x80");
    NameKeySet names{L"C:\\b", L"C:\\a\\b", L"C:\\a", astral, privateUse};
    const auto key = [&](const wxString& name) -> const std::string_view& { return *names.find(name); };
    // As a run adds them: the scan cache's paths, then changed files met
    // again, a set repeated and a new one.
    const std::vector<std::pair<wxString, std::uint16_t>> added = {
        {L"C:\\a", 2}, {L"C:\\a", 0}, {L"C:\\a", 2}, {L"C:\\b", 1}, {privateUse, 0}, {astral, 3},
        {L"C:\\a\\b", 1}, {L"C:\\b", 1}, {L"C:\\a", 4}, {L"C:\\a", 0}};
    FileToSetsMap map;
    for (const auto& [path, set] : added)
        map.Add(key(path), set);
    std::vector<std::pair<wxString, std::vector<std::uint16_t>>> read;
    map.ForEach([&](const std::string_view& path, const std::vector<std::uint16_t>& sets) {
        EXPECT_EQ(&path, &key(NameOfKey(path))) << "not the file set's entry";
        read.emplace_back(NameOfKey(path), sets);
    });
    const std::vector<std::pair<wxString, std::vector<std::uint16_t>>> expected = {
        {L"C:\\a", {2, 0, 4}}, {L"C:\\a\\b", {1}}, {L"C:\\b", {1}}, {astral, {3}}, {privateUse, {0}}};
    EXPECT_EQ(read, expected);
}

} // namespace
