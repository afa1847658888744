// The shadow-copy session over writer definition files: reading writers,
// the waits of asynchronous operations, volumes and components.
#include "tests/vss/vss_fixture.h"

#include "platform/system/uuid_from_string.h"
#include "vss/session/vss_backup.h"

#include <sys/stat.h>

namespace {

// Takes VssBackup through its steps against installed writer files and reads the outcome from
// return values, writer records and log text. A session calls InitializeForBackup, which gathers
// the writers, then StartSnapshotSet, then adds volumes or components; DoSnapshotSet takes the
// snapshot. SetVssAsyncOutcomes scripts how the asynchronous operations end, and UseCopySnapshots
// puts in a snapshot provider, so both come before the session step that depends on them. The
// fixture's log collects messages until a test clears it.
const char kWriterId[] = "11111111-2222-3333-4444-555555555555";

// The component without a name sits between two good ones and has to be left out without losing
// its neighbours. The logical path first\sub places "second" below "first", which the component
// test relies on.
const char kFullWriter[] =
    "<?xml version=\"1.0\"?>"
    "<writer-metadata id=\"{11111111-2222-3333-4444-555555555555}\" name=\"Test writer\" usage=\"2\" source=\"1\">"
    "  <exclude path=\"C:\\data\" pattern=\"*.tmp\" recursive=\"1\"/>"
    "  <component name=\"first\" logical-path=\"\" caption=\"First\" selectable=\"1\">"
    "    <file path=\"C:\\data\" pattern=\"*.db\"/><database path=\"C:\\data\" pattern=\"main.db\"/>"
    "    <log path=\"C:\\data\\logs\" pattern=\"*.log\" recursive=\"1\"/>"
    "  </component>"
    "  <component logical-path=\"broken\"/>"
    "  <component name=\"second\" type=\"1\" logical-path=\"first\\sub\"/>"
    "  <restore method=\"2\" service=\"testd\" participation=\"3\" reboot=\"1\">"
    "    <mapping path=\"C:\\data\" pattern=\"*\" alternate=\"C:\\restored\"/>"
    "  </restore>"
    "</writer-metadata>";

// Two excludes of which none can be read: the writer is dropped.
const char kBrokenWriter[] =
    "<writer-metadata id=\"aaaaaaaa-2222-3333-4444-555555555555\" name=\"Broken\">"
    "<exclude pattern=\"*\"/><exclude pattern=\"*.x\"/></writer-metadata>";

VSS_ID Id(const char* text)
{
    // The result of the conversion is not checked, so the text has to be a well-formed id, like
    // kWriterId without braces.
    VSS_ID id{};
    UuidFromStringW(wxString(text).wc_str(), &id);
    return id;
}

class VssSessionTest : public VssTest {};

TEST_F(VssSessionTest, ReadsTheWritersOfTheDefinitionFiles)
{
    InstallWriter("a-full", kFullWriter);
    InstallWriter("b-broken", kBrokenWriter);
    InstallWriter("c-untrusted", "<writer-metadata id=\"bbbbbbbb-2222-3333-4444-555555555555\"/>");
    // Mode 0666 lets every user write the file, and such a definition is skipped whatever it
    // contains.
    chmod(root.Posix("etc/vantor/writers/c-untrusted.xml").c_str(), 0666);
    InstallWriter("d-malformed", "<writer-metadata id=");

    VssBackup session;
    ASSERT_TRUE(session.InitializeForBackup()) << log.text;
    // Of four files one writer remains: b loses both its excludes, c has the open file mode and d
    // breaks off within its first tag.
    ASSERT_EQ(session.GetWriterCount(), 1u);
    const VssWriterInfo& writer = session.GetWriters()[0];
    // The file writes the id in braces and kWriterId has none, so the parsed ids are compared, not
    // their text.
    EXPECT_TRUE(IsEqualGUID(writer.writerClassId, Id(kWriterId)));
    EXPECT_EQ(writer.writerName, "Test writer");
    EXPECT_EQ(writer.usageType, 2);
    EXPECT_EQ(writer.writerState, VSS_WS_STABLE);
    EXPECT_EQ(writer.writerFailure, S_OK);
    ASSERT_EQ(writer.excludes.size(), 1u);
    EXPECT_EQ(writer.excludes[0].fileSpec, "*.tmp");
    EXPECT_TRUE(writer.excludes[0].recursive);
    ASSERT_EQ(writer.components.size(), 2u);
    const VssComponentInfo& first = writer.components[0];
    EXPECT_EQ(first.componentName, "first");
    EXPECT_TRUE(first.selectable);
    // "first" gives no type and becomes a file group; "second" says type 1 and becomes a database.
    EXPECT_EQ(first.componentType, VSS_CT_FILEGROUP);
    EXPECT_EQ(first.files.size(), 1u);
    EXPECT_EQ(first.databaseFiles.size(), 1u);
    ASSERT_EQ(first.databaseLogFiles.size(), 1u);
    EXPECT_TRUE(first.databaseLogFiles[0].recursive);
    EXPECT_EQ(writer.components[1].componentName, "second");
    EXPECT_EQ(writer.components[1].componentType, VSS_CT_DATABASE);
    EXPECT_EQ(writer.restoreMethod, 2);
    EXPECT_EQ(writer.serviceToStop, "testd");
    EXPECT_EQ(writer.writerParticipation, 3);
    EXPECT_TRUE(writer.rebootRequired);
    ASSERT_EQ(writer.alternateMappings.size(), 1u);
    EXPECT_EQ(writer.alternateMappings[0].alternateLocation, "C:\\restored");

    EXPECT_NE(log.text.find("Failed to retrieve VSS exclude file: 80042311"), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("Skipping writer definition c-untrusted.xml"), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("Skipping writer definition d-malformed.xml: no writer metadata document"),
              std::string::npos);
    // The document handed on with the backup is the writer's, instance id added.
    const wxString document = session.GetWriterMetadataXml(0);
    EXPECT_NE(document.Find(wxS("name=\"Test writer\"")), wxNOT_FOUND) << document;
    EXPECT_NE(document.Find(wxS("instance=\"")), wxNOT_FOUND) << document;
}

TEST_F(VssSessionTest, AsynchronousOperationsEndAsTheirWaitSays)
{
    const struct {
        // After the delay, the second field is an error met on the way and the third the final
        // result. As the rows show, VSS_E_WRITER_INFRASTRUCTURE in the second field leaves the
        // decision to the third, where the same code still passes but E_FAIL does not. E_FAIL in
        // the second field fails even though the third is S_OK.
        VssAsyncOutcome outcome;
        bool initialised;
        const char* warning;
    } cases[] = {
        // A writer that never answers: cancelled after 60 s.
        {{120000, std::nullopt, S_OK}, false, "Failed GatherWriterMetadata AsyncWait: 0004230b"},
        {{59000, std::nullopt, S_OK}, true, nullptr},
        {{0, VSS_E_WRITER_INFRASTRUCTURE, S_OK}, true, nullptr},
        {{0, VSS_E_WRITER_INFRASTRUCTURE, VSS_E_WRITER_INFRASTRUCTURE}, true, nullptr},
        {{0, VSS_E_WRITER_INFRASTRUCTURE, E_FAIL}, false, "Failed GatherWriterMetadata AsyncWait: 80004005"},
        {{0, E_FAIL, S_OK}, false, "Failed GatherWriterMetadata AsyncWait: 80004005"},
    };
    InstallWriter("full", kFullWriter);
    for (const auto& test : cases) {
        SetVssAsyncOutcomes([&](const char* operation) {
            // Only the gathering of writer metadata gets the row's outcome; other operations keep
            // the default one.
            return std::string(operation) == "GatherWriterMetadata" ? test.outcome : VssAsyncOutcome{};
        });
        // Two rows expect the same 80004005 warning, so text left from the first would satisfy the
        // second.
        log.text.clear();
        const std::uint64_t start = clock->now;
        VssBackup session;
        EXPECT_EQ(session.InitializeForBackup(), test.initialised) << test.outcome.delayMs;
        if (test.warning) {
            EXPECT_NE(log.text.find(test.warning), std::string::npos) << log.text;
        }
        // The 120000 ms row must give up near the limit of 60000 ms, with 250 ms to spare, instead
        // of waiting out its delay. The 59000 ms row stays below the limit and succeeds.
        EXPECT_LE(clock->now - start, 60000u + 250u);
        if (!test.initialised) {
            // A failed start leaves the session unusable: the next step refuses and logs why.
            EXPECT_FALSE(session.StartSnapshotSet(false));
            EXPECT_NE(log.text.find("StartSnapshotSet(): VSS is not initialized"), std::string::npos);
        }
    }

    // A stop request during the wait cancels the operation with -9.
    SetVssAsyncOutcomes([](const char*) { return VssAsyncOutcome{1000, std::nullopt, S_OK}; });
    // The scripted delay of 1000 ms keeps the operation pending, so the stop request is met within
    // the wait. Nothing in this test resets the flag, which is why this case comes last.
    clock->stopRequested = true;
    VssBackup session;
    EXPECT_FALSE(session.InitializeForBackup());
    EXPECT_EQ(session.GetLastResult(), -9);
    // The log prints the result as 32-bit hexadecimal, where -9 reads fffffff7.
    EXPECT_NE(log.text.find("Failed GatherWriterMetadata AsyncWait: fffffff7"), std::string::npos) << log.text;
}

TEST_F(VssSessionTest, VolumeAddedTwiceIsSnapshottedOnce)
{
    const auto provider = UseCopySnapshots();
    root.WriteFile("home/ann/a.txt", "before");
    {
        // The block ends the session before the final check that no snapshot is left stored.
        VssBackup session;
        ASSERT_TRUE(session.InitializeForBackup());
        ASSERT_TRUE(session.StartSnapshotSet(false));
        EXPECT_TRUE(session.AddToSnapshotSet(wxS("C:\\")));
        // Volume names compare without regard to case, and adding one again counts as success, not
        // as an error.
        EXPECT_TRUE(session.AddToSnapshotSet(wxS("c:\\")));
        ASSERT_TRUE(session.DoSnapshotSet()) << log.text;
        EXPECT_EQ(provider->created, 1);
        EXPECT_EQ(StoredSnapshots().size(), 1u);
        EXPECT_GT(session.GetSnapshotTime(wxString()), 0);

        // Changing the file after the snapshot is what tells the two apart: the snapshot path must
        // still read "before".
        root.WriteFile("home/ann/a.txt", "after");
        EXPECT_EQ(ReadSnapshotFile(session, wxS("C:\\"), wxS("\\home\\ann\\a.txt")), "before");

        // Another volume is not in the set.
        EXPECT_EQ(session.GetSnapshotPath(wxS("Z:\\"), wxS("\\etc")), wxString());
        EXPECT_NE(log.text.find("volume 'Z:\\' is not in the snapshot set"), std::string::npos);
        const std::unique_ptr<SnapshotVolumeMap> map = session.CreateSnapshotVolumeMap();
        // For a volume outside the set the map hands the path back unchanged, whereas the
        // session's own GetSnapshotPath returns an empty string and logs it.
        EXPECT_EQ(map->GetSnapshotPath(wxS("Z:\\etc\\hosts")), "Z:\\etc\\hosts");
        EXPECT_EQ(map->GetSnapshotPath(wxS("C:\\home\\ann\\a.txt")),
                  session.GetSnapshotPath(wxS("C:\\"), wxS("\\home\\ann\\a.txt")));
        EXPECT_NE(map->backupComponentsDocument.Find(wxS("<snapshot ")), wxNOT_FOUND);
        EXPECT_TRUE(session.BackupComplete(true));
    }
    EXPECT_TRUE(StoredSnapshots().empty());
}

TEST_F(VssSessionTest, VolumeWithoutProviderCannotBeSnapshotted)
{
    // The system's providers: the test root is no btrfs subvolume or LVM volume.
    VssBackup session;
    ASSERT_TRUE(session.InitializeForBackup());
    // Starting the set works without a provider for the volume; the lack of one shows only when
    // the volume is added.
    ASSERT_TRUE(session.StartSnapshotSet(false));
    EXPECT_FALSE(session.AddToSnapshotSet(wxS("C:\\")));
    EXPECT_NE(log.text.find("Failed AddToSnapshotSet: 8004230c"), std::string::npos) << log.text;
}

TEST_F(VssSessionTest, ComponentsAreAddedOnceAndFailuresKeepTheirMark)
{
    UseCopySnapshots();
    InstallWriter("full", kFullWriter);
    VssBackup session;
    ASSERT_TRUE(session.InitializeForBackup());
    ASSERT_TRUE(session.StartSnapshotSet(true));
    // The name matches "first" despite its case, and the repeated call below also succeeds
    // although the component is already added.
    EXPECT_TRUE(session.AddComponent(Id(kWriterId), wxS("FIRST"), false, true));
    EXPECT_TRUE(session.AddComponent(Id(kWriterId), wxS("first"), false, true));
    const VssWriterInfo& writer = session.GetWriters()[0];
    EXPECT_TRUE(writer.components[0].added);
    // The component below it is selected and chosen with it, not added.
    EXPECT_TRUE(writer.components[1].selected);
    EXPECT_TRUE(writer.components[1].chosen);
    EXPECT_FALSE(writer.components[1].added);
    EXPECT_TRUE(writer.IsUsed());
    // An unknown name fails the call and logs both the writer and the name asked for.
    EXPECT_FALSE(session.AddComponent(Id(kWriterId), wxS("missing"), false, true));
    EXPECT_NE(log.text.find("Writer 11111111-2222-3333-4444-555555555555 has no component named missing"),
              std::string::npos);

    VssBackup volumesOnly;
    ASSERT_TRUE(volumesOnly.InitializeForBackup());
    // With false the set takes volumes only, as opposed to the true of the session above, so
    // adding a writer's components has to fail.
    ASSERT_TRUE(volumesOnly.StartSnapshotSet(false));
    EXPECT_FALSE(volumesOnly.AddWriter(Id(kWriterId), false, true));
    // The failure stays recorded on the component, where it can be seen after AddWriter has
    // returned.
    EXPECT_TRUE(volumesOnly.GetWriters()[0].components[0].failed);
    EXPECT_NE(log.text.find("Failed AddComponent for component first of writer Test writer: 80042301"),
              std::string::npos);
}

} // namespace
