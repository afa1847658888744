// Restoring a component's files by restore method, with the copies that
// never cut a live file short and the checks that keep staged files to
// what the installed writer declares.
#include "tests/vss/restore_fixture.h"

#include "platform/base/last_error.h"
#include "platform/system/pending_operations.h"
#include "tests/support/fake_service_table.h"
#include "vss/restore/component_file_restore.h"

namespace {

// Restores two staged files through the installed writer's description and checks the live files,
// the status and the flags left on the component. SetUp stages a.dat and b.dat, InstalledWriter
// describes where they belong, and Restore first collects the staged files and then puts them in
// place. Collecting comes first because it decides which staged files may be restored at all. The
// tests vary the restore method, a service that will not stop, a failing read, and staged content
// that leads outside the declared folder.
class ComponentRestoreTest : public RestoreTest {
protected:
    void SetUp() override
    {
        RestoreTest::SetUp();
        StageFile("C/srv/data/a.dat", "new a");
        StageFile("C/srv/data/b.dat", "new b");
    }

    // The installed writer: one component, the *.dat files of C:\srv\data.
    static VssWriterInfo InstalledWriter(VSS_RESTOREMETHOD_ENUM method, const wxString& alternate = wxString())
    {
        VssWriterInfo writer =
            MakeWriter(wxS("Files"), method, wxS("data"), {{wxS("*.dat"), wxS("C:\\srv\\data"), wxString(), false}});
        // Set for every method, so that the tests can tell whether a method leaves the service
        // alone.
        writer.serviceToStop = wxS("datad");
        if (!alternate.empty())
            writer.alternateMappings.push_back(VssFileSpec{wxS("*"), wxS("C:\\srv\\data"), alternate, false});
        return writer;
    }

    // Restores the writer's component as the backup staged it.
    VSS_FILE_RESTORE_STATUS Restore(VssWriterInfo& writer)
    {
        RestoreFileList files;
        EXPECT_TRUE(CollectComponentRestoreFiles(files, writer.components[0], writer, staging));
        // Only a.dat and b.dat may be collected. This also holds in the test that stages links
        // beside them.
        EXPECT_EQ(files.size(), 2u);
        return RestoreComponentFiles(writer.components[0], writer, files);
    }

    // A missing file reads as "(none)", so the table can state absence like any other content.
    std::string Read(const std::string& below) const
    {
        return std::filesystem::exists(root.Posix(below)) ? root.ReadFile(below) : "(none)";
    }
};

// Each row is one restore: the files before it, the files right after it, and the files after the
// next start. Status 2 goes with rows where both files were put in place, sent to the alternate
// location or queued; status 1 and flag 0x40 go with rows where nothing changed. With method 6 and
// b.dat locked, for example, both files still read "old" after the restore and "new" after the
// pending operations.
TEST_F(ComponentRestoreTest, EachMethodPutsTheFilesWhereItSays)
{
    auto services = std::make_shared<FakeServiceTable>();
    ScopedServiceTable scope(services);
    const struct {
        VSS_RESTOREMETHOD_ENUM method;
        const char* a; // live a.dat and b.dat before; null: none
        const char* b;
        bool bLocked; // another handle holds b.dat locked
        const wchar_t* alternate;
        VSS_FILE_RESTORE_STATUS status;
        std::uint32_t flags;
        const char* afterA; // a.dat and b.dat after the restore
        const char* afterB;
        const char* nextStartA; // after the next start's pending operations
        const char* nextStartB;
    } cases[] = {
        {1, nullptr, nullptr, false, nullptr, 2, 0, "new a", "new b", "new a", "new b"},
        // a.dat, made for the restore, goes again; the b.dat that was there stays.
        {1, nullptr, "old b", false, nullptr, 1, 0x40, "(none)", "old b", "(none)", "old b"},
        {2, "old a", "old b", false, nullptr, 2, 0, "new a", "new b", "new a", "new b"},
        {2, "old a", "old b", true, nullptr, 1, 0x40, "old a", "old b", "old a", "old b"},
        // In use, but the alternate location takes them.
        {2, "old a", "old b", true, L"C:\\alt", 2, 0, "old a", "old b", "old a", "old b"},
        {3, "old a", "old b", false, nullptr, 2, 0, "new a", "new b", "new a", "new b"},
        {4, "old a", nullptr, false, L"C:\\alt", 2, 0, "old a", "(none)", "old a", "(none)"},
        {5, "old a", "old b", false, nullptr, 2, 0, "old a", "old b", "new a", "new b"},
        {6, "old a", "old b", true, nullptr, 2, 0, "old a", "old b", "new a", "new b"},
    };
    for (const auto& test : cases) {
        const std::string name = "method " + std::to_string(test.method) + (test.bLocked ? " locked" : "");
        // Both folders are emptied, so files from the previous row cannot pass for results of this
        // one.
        std::filesystem::remove_all(root.Posix("srv"));
        std::filesystem::remove_all(root.Posix("alt"));
        MakeFolder("srv/data");
        MakeFolder("alt");
        services->Add(L"datad", {});
        if (test.a)
            root.WriteFile("srv/data/a.dat", test.a);
        if (test.b)
            root.WriteFile("srv/data/b.dat", test.b);
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (test.bLocked) {
            // Share mode 0 and a lock on the first byte keep b.dat in use during the restore. The
            // restore treats both files as one unit, so a.dat must stay old as well.
            holder = CreateFileW(L"C:\\srv\\data\\b.dat", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_TRUE(LockFile(holder, 0, 0, 1, 0)) << name;
        }
        // A row without an alternate passes an empty string, for which InstalledWriter adds no
        // mapping.
        VssWriterInfo writer = InstalledWriter(test.method, test.alternate ? test.alternate : L"");

        EXPECT_EQ(Restore(writer), test.status) << name << "\n" << log.text;
        EXPECT_EQ(writer.components[0].restoreFlags, test.flags) << name;
        // Read before the pending operations run: methods 5 and 6 must not have touched the live
        // files yet.
        EXPECT_EQ(Read("srv/data/a.dat"), test.afterA) << name;
        EXPECT_EQ(Read("srv/data/b.dat"), test.afterB) << name;
        if (test.alternate) {
            EXPECT_EQ(Read("alt/a.dat"), "new a") << name;
            EXPECT_EQ(Read("alt/b.dat"), "new b") << name;
        }
        // Closed before the pending operations, as a restart would do. Otherwise b.dat would still
        // be in use when its replacement is due.
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        // Plays the part of the next start and carries out the replacements that were queued.
        EXPECT_TRUE(RunPendingOperations()) << name << ": " << GetLastError();
        EXPECT_EQ(Read("srv/data/a.dat"), test.nextStartA) << name;
        EXPECT_EQ(Read("srv/data/b.dat"), test.nextStartB) << name;
        // Only the method that stops the service stopped and restarted it.
        EXPECT_EQ(services->Stops().size(), test.method == 3 ? 1u : 0u) << name;
        // Holds for method 3 too, so the service has to be started again after the files are in
        // place.
        EXPECT_EQ(services->State(L"datad"), SERVICE_RUNNING) << name;
        // A fresh table brings the count of stops back to zero. It has to be installed as well,
        // since changing the local pointer alone would leave the old one in use.
        services = std::make_shared<FakeServiceTable>();
        SetServiceTable(services);
    }
    // 80 is the Windows error for a file that already exists. It comes from the second row, where
    // method 1 finds the old b.dat.
    EXPECT_NE(log.text.find("Failed to create 'C:\\srv\\data\\b.dat' for atomic restore (80)"), std::string::npos);
    EXPECT_NE(log.text.find("Could not obtain handles to all files in the component; aborting restore"),
              std::string::npos);
    // No copy is left beside a target.
    for (const auto& entry : std::filesystem::directory_iterator(root.Posix("srv/data")))
        EXPECT_EQ(entry.path().filename().string().find("~MR"), std::string::npos) << entry.path();
}

TEST_F(ComponentRestoreTest, AServiceThatWillNotStopKeepsTheFiles)
{
    auto services = std::make_shared<FakeServiceTable>();
    services->Add(L"datad", {SERVICE_RUNNING, 0, false, true});
    ScopedServiceTable scope(services);
    root.WriteFile("srv/data/a.dat", "old a");
    VssWriterInfo writer = InstalledWriter(3);
    // Method 3 replaces files only once the service has stopped. When that fails, the restore
    // gives up with status 1 and flag 0x20 before touching a.dat.
    EXPECT_EQ(Restore(writer), 1);
    EXPECT_EQ(writer.components[0].restoreFlags, 0x20u);
    EXPECT_EQ(root.ReadFile("srv/data/a.dat"), "old a");
}

TEST_F(ComponentRestoreTest, AReadFailureLeavesTheLiveFileWhole)
{
    // Larger than the 16384 bytes the read function below looks for, so a.dat takes more than one
    // read. b.dat stays small and is never counted.
    StageFile("C/srv/data/a.dat", std::string(40000, 'n'));
    root.WriteFile("srv/data/a.dat", "live a");
    root.WriteFile("srv/data/b.dat", "live b");
    int bigReads = 0;
    // Stands in for the reads of the restore. The first read of the large file goes through and
    // the second fails, which puts the error in the middle of the copy.
    SetRestoreReadFunction([&](HANDLE file, void* buffer, DWORD size, DWORD* read) {
        std::int64_t length = 0;
        if (GetFileSizeEx(file, &length) && length > 16384 && ++bigReads == 2) { // after a.dat's first block
            SetLastError(ERROR_READ_FAULT);
            return FALSE;
        }
        return ReadFile(file, buffer, size, read, nullptr);
    });
    VssWriterInfo writer = InstalledWriter(2);
    // Status 3 marks a partly failed restore: b.dat is replaced although a.dat could not be.
    EXPECT_EQ(Restore(writer), 3);
    // One block had already been read by then, so the new bytes must not go straight into the live
    // file.
    EXPECT_EQ(root.ReadFile("srv/data/a.dat"), "live a");
    EXPECT_EQ(root.ReadFile("srv/data/b.dat"), "new b");
    EXPECT_NE(log.text.find("Restore: Failed to read from file '" + staging.ToStdString() +
                            "\\C\\srv\\data\\a.dat': 30"),
              std::string::npos)
        << log.text;
    for (const auto& entry : std::filesystem::directory_iterator(root.Posix("srv/data")))
        EXPECT_EQ(entry.path().filename().string().find("~MR"), std::string::npos) << entry.path();
}

TEST_F(ComponentRestoreTest, StagedFilesReachNothingTheInstalledWriterDoesNotDeclare)
{
    root.WriteFile("outside/secret.dat", "secret");
    MakeFolder("srv/data");
    // The link's name fits "*.dat" in the declared folder, so the pattern alone would let it in.
    std::filesystem::create_symlink(root.Posix("outside/secret.dat"), Staged("C/srv/data/planted.dat"));
    std::filesystem::create_directories(Staged("C/srv"));
    std::filesystem::create_directory_symlink(root.Posix("outside"), Staged("C/srv/linked"));
    VssWriterInfo writer = InstalledWriter(2);
    // Declares the linked folder as well. What keeps its files out is then the link, not a missing
    // declaration.
    writer.components[0].files.push_back(VssFileSpec{wxS("*.dat"), wxS("C:\\srv\\linked"), wxString(), false});

    EXPECT_EQ(Restore(writer), 2);
    // Neither the planted link nor the linked folder was copied from.
    EXPECT_FALSE(std::filesystem::exists(root.Posix("srv/data/planted.dat")));
    EXPECT_FALSE(std::filesystem::exists(root.Posix("srv/linked")));

    // The backup's document names a file the installed writer does not.
    StageFile("C/etc/passwd", "intruder");
    root.WriteFile("etc/passwd", "root");
    // Starts from the installed component, so the file list is the only difference.
    VssComponentInfo staged = writer.components[0];
    // The two ".." steps lead from C:\srv\data back to C:\, so the path means C:\etc. It has to be
    // resolved before it is compared with what the writer declares.
    staged.files = {VssFileSpec{wxS("passwd"), wxS("C:\\srv\\data\\..\\..\\etc"), wxString(), false}};
    RestoreFileList files;
    // The staged component is judged against the installed writer. A refusal returns false, leaves
    // the list empty and sets flag 0x08 on the staged component.
    EXPECT_FALSE(CollectComponentRestoreFiles(files, staged, InstalledWriter(2), staging));
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(staged.restoreFlags, 0x08u);
    EXPECT_EQ(root.ReadFile("etc/passwd"), "root");
    EXPECT_NE(log.text.find("Restore target C:\\etc\\passwd is not a file of writer Files"), std::string::npos)
        << log.text;
}

} // namespace
