// The files of chosen components as the snapshot shows them: descriptors
// with and without recursion, excludes, alternate locations, and the sets
// that asked for them.
#include "tests/vss/vss_fixture.h"

#include "platform/system/uuid_from_string.h"
#include "stores/config/configuration_store.h"
#include "vss/session/component_files.h"
#include "vss/session/vss_backup.h"

#include <set>

namespace {

// Asks a session which files the chosen components of one writer have, and checks that each backup
// set gets those its items name. The metadata below is installed as the writer, the test adds
// components to the session, takes a copy snapshot and only then asks for the files. The result is
// indexed by the position of the set in the configuration. The path joining and exclude matching
// are then checked on their own, without a session.
const char kWriter[] =
    "<writer-metadata id=\"22222222-2222-3333-4444-555555555555\" name=\"Config writer\">"
    "  <exclude path=\"%SystemRoot%\\System32\\config\" pattern=\"skip\"/>"
    "  <exclude path=\"%SystemRoot%\\System32\\config\\\" pattern=\"*.tmp\" recursive=\"1\"/>"
    "  <component name=\"flat\" selectable=\"1\"><file path=\"%SystemRoot%\\System32\\config\" pattern=\"*.log\"/></component>"
    "  <component name=\"deep\" selectable=\"1\">"
    "    <file path=\"%SystemRoot%\\System32\\config\" pattern=\"*\" recursive=\"1\"/></component>"
    "  <component name=\"moved\" selectable=\"1\">"
    "    <file path=\"C:\\nowhere\" pattern=\"*\" alternate=\"%SystemRoot%\\Alt\"/></component>"
    "  <component name=\"unchosen\" selectable=\"1\"><file path=\"%SystemRoot%\" pattern=\"*\"/></component>"
    "</writer-metadata>";

// A set with one shadow-copy item and an empty ordinary selection. The guid doubles as the name.
BackupSet VssSet(const wxString& guid, const wxString& entry)
{
    return BackupSet(guid, guid, BackupSetRuleArray(), PathSelectionTree(),
                     PathSelectionTree::FromEntries({PathEntry{entry, 7}}), false, true, false, false, false, -1);
}

// Collects live paths, not snapshot paths. A std::set makes the comparison independent of listing
// order, but it also hides a file listed twice.
std::set<std::string> Names(const VssComponentFileList& files)
{
    std::set<std::string> names;
    for (const VssComponentFile& file : files)
        names.insert((JoinPath(file.liveDirectory, file.fileName)).utf8_string());
    return names;
}

class VssComponentFilesTest : public VssTest {};

TEST_F(VssComponentFilesTest, ChosenComponentsListTheirFilesByTheSetThatNamesThem)
{
    UseCopySnapshots();
    InstallWriter("config", kWriter);
    // Where %SystemRoot%\System32\config leads inside the test root.
    const std::string config = "var/lib/windows/System32/config/";
    // "a.log" fits both components, "b.txt" only the one that takes "*", and "sub/c.log" needs
    // recursion. The two .tmp files test the recursive exclude at both depths, and "skip/d.log"
    // the excluded folder.
    for (const char* file : {"a.log", "b.txt", "x.tmp", "sub/c.log", "sub/y.tmp", "skip/d.log"})
        root.WriteFile(config + file, "12345");
    root.WriteFile("var/lib/windows/Alt/moved.dat", "1");

    ConfigurationStore configuration;
    std::vector<BackupSet>& sets = configuration.GetSets().sets;
    const wxString writer = wxS("VSS\\22222222-2222-3333-4444-555555555555\\");
    // The order matters: this set becomes files[0] below and the next one files[1].
    sets.push_back(VssSet(wxS("set-flat"), writer + wxS("flat")));
    sets.push_back(VssSet(wxS("set-all"), writer + wxS("*")));

    VssBackup session;
    ASSERT_TRUE(session.InitializeForBackup());
    ASSERT_TRUE(session.StartSnapshotSet(true));
    VSS_ID writerId{};
    UuidFromStringW(L"22222222-2222-3333-4444-555555555555", &writerId);
    // "unchosen" is left out on purpose, so the "*" of the second set stands for these three
    // components only.
    for (const wchar_t* component : {L"flat", L"deep", L"moved"})
        ASSERT_TRUE(session.AddComponent(writerId, component, true, true)) << log.text;
    ASSERT_TRUE(session.DoSnapshotSet()) << log.text;

    VssComponentFileMap files;
    ASSERT_TRUE(session.GetComponentFiles(configuration, files));
    ASSERT_EQ(files.size(), 2u);
    const std::string live = "C:\\var\\lib\\windows\\System32\\config\\";
    // Not recursive: the spec's files of that folder only.
    EXPECT_EQ(Names(files[0]), std::set<std::string>({live + "a.log"}));
    // Recursive: every folder below, less the excluded folder and files;
    // the alternate location stands for the path.
    EXPECT_EQ(Names(files[1]), std::set<std::string>({live + "a.log", live + "b.txt", live + "sub\\c.log",
                                                      "C:\\var\\lib\\windows\\Alt\\moved.dat"}));
    for (const VssComponentFile& file : files[1]) {
        // "moved.dat" was written with one byte, the other files with five.
        EXPECT_EQ(file.size, file.fileName == "moved.dat" ? 1 : 5);
        // Position 3 is right behind "C:\", so the snapshot folder sits at the top of the volume.
        EXPECT_EQ(file.snapshotDirectory.Find(wxS("System Volume Information")), 3) << file.snapshotDirectory;
        if (file.fileName == "moved.dat") {
            // The writer's directory keeps the variable unexpanded, and for a moved component it
            // is the alternate location. For a file found by recursion, the subfolder is appended
            // to the declared path, as with "sub" below.
            EXPECT_EQ(file.writerDirectory, "%SystemRoot%\\Alt");
        } else if (file.fileName == "c.log") {
            EXPECT_EQ(file.writerDirectory, "%SystemRoot%\\System32\\config\\sub");
        }
    }
}

// JoinPath puts exactly one backslash between its parts, whichever side brings it, and none when
// the directory is empty.
TEST(VssPathHelpers, JoinAndExcludeMatching)
{
    EXPECT_EQ(JoinPath(wxS("C:\\a"), wxS("\\b")), "C:\\a\\b");
    EXPECT_EQ(JoinPath(wxS("C:\\a\\"), wxS("b")), "C:\\a\\b");
    EXPECT_EQ(JoinPath(wxString(), wxS("\\b")), "b");

    // The first path ends in a backslash and the directories tested do not; they still have to
    // match.
    const std::vector<VssFileSpec> excludes{{wxS("*.tmp"), wxS("%X%\\Logs\\"), wxString(), true},
                                            {wxS("only.txt"), wxS("%X%\\flat"), wxString(), false}};
    const struct {
        const char* directory;
        const char* name;
        bool excluded;
    } cases[] = {
        {"%X%\\Logs", "a.tmp", true},       {"%x%\\logs\\deeper", "A.TMP", true}, {"%X%\\LogsOther", "a.tmp", false},
        {"%X%\\Logs", "a.log", false},      {"%X%\\flat", "only.txt", true},      {"%X%\\flat\\sub", "only.txt", false},
    };
    // Matching ignores case and compares whole folder names, so "LogsOther" is not below "Logs".
    // Only the recursive exclude reaches "deeper"; the other one stops at "flat" itself.
    for (const auto& test : cases)
        EXPECT_EQ(MatchesExcludeSpec(test.directory, test.name, excludes), test.excluded)
            << test.directory << " " << test.name;
}

} // namespace
