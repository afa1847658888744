// File preparation as the backup run starts it: real files, file states,
// the change journal and the manifest of a machine of its own, the real
// encoders, the queue the sender would read, and snapshots made by copying
// the machine's volumes.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/drives/drive_map.h"
#include "platform/reed_solomon/reed_solomon.h"
#include "runtime/folders/data_files.h"
#include "runtime/results/result_codes.h"
#include "runtime/system/device_path.h"
#include "runtime/system/volume_map.h"
#include "service/prepare/prepare_files_thread.h"
#include "service/signatures/rdiff_filter_input_stream.h"
#include "service/signatures/signature_store.h"
#include "stores/changes/changes.h"
#include "stores/config/configuration_store.h"
#include "stores/manifest/manifest_files.h"
#include "stores/state/state_database.h"
#include "tests/net/api_reference_server.h"
#include "tests/support/volume_fixture.h"
#include "tests/support/wait_until.h"
#include "tests/vss/vss_fixture.h"

#include <wx/mstream.h>
#include <wx/utils.h>
#include <wx/zstream.h>

#include <condition_variable>
#include <mutex>

namespace {


struct Event {
    PipeMessageCode code;
    wxString text;
    bool operator==(const Event&) const = default;
};

// Every snapshot fails to be made.
class FailingSnapshotProvider : public CopySnapshotProvider {
public:
    HRESULT Create(const std::string&, const std::string&) override
    {
        ++created;
        return VSS_E_UNEXPECTED_PROVIDER_ERROR;
    }
};

// Leaves the volume map built from the system's volumes for what runs next.
struct RefreshVolumesAfterwards {
    ~RefreshVolumesAfterwards() { RefreshVolumeMap(); }
};

class PrepareFilesTest : public VssTest {
protected:
    void SetUp() override
    {
        VssTest::SetUp();
        // One volume besides C:, so that a snapshot of every volume copies
        // nothing but the test's own folders.
        volumes = std::make_unique<FixtureVolumes>(root, "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        root.WriteFile("z/.keep", "");
        root.WriteFile("etc/drivemap", "Z: " + root.Path() + "/z\n");
        ReloadDriveMap();
        RefreshVolumeMap();
        temp = std::make_unique<MachineTempFolder>(root);
        ASSERT_TRUE(temp->Ready());
        ASSERT_TRUE(PrepareStateDb());
        ConfigurationStore configuration; // makes conf.dat
        ASSERT_TRUE(configuration.IsLoaded());
        // The run's manifest, synchronised before preparation starts.
        ASSERT_TRUE(OpenManifest(wxString(), false)->IsOpen());
        root.WriteFile("var/lib/vantor/simple.map", "CATEGORIES\r\n\r\nFILES\r\n");
        logName = GetDataFilePath(1).AfterLast(L'\\').utf8_string();
        root.WriteFile("var/lib/vantor/" + logName, "a line of the log\n");
        ASSERT_EQ(rs_global_init(), 0);
    }

    void TearDown() override
    {
        rs_global_free();
        temp.reset();
        VssTest::TearDown();
    }

    static wxString PathOf(const std::string& name) { return L"C:\\files\\" + wxString::FromUTF8(name); }

    // A file to prepare: written, its state stored, its detail preset.
    void AddFile(const std::string& name, const std::string& content, int state, std::int32_t flags = kDetailFullCopy)
    {
        root.WriteFile("files/" + name, content);
        const wxString path = PathOf(name);
        ASSERT_TRUE(FileStateDb().SetFileStates({path}, state, false));
        files.Add(details.Set(path, {.flags = flags}));
    }

    // The version the servers hold of a file, as a manifest row.
    static void AddToManifest(const wxString& path, long long size)
    {
        ManifestPtr manifest = OpenManifest(wxString(), false);
        wxSQLite3Database& database = manifest->GetDatabase();
        wxSQLite3Statement file = database.PrepareStatement("INSERT INTO files VALUES (?, 0)");
        file.Bind(1, path);
        file.ExecuteUpdate();
        wxSQLite3Statement patch = database.PrepareStatement(
            "INSERT INTO patches VALUES ((SELECT rowid FROM files WHERE filename = ?), 500, 1, 1, ?, -1, "
            "zeroblob(20), ?, 32)");
        patch.Bind(1, path);
        patch.Bind(2, wxLongLong(size));
        patch.Bind(3, wxLongLong(size));
        patch.ExecuteUpdate();
    }

    static void AddWrite(const wxString& path, std::int64_t start, std::int64_t end)
    {
        const DevicePath devicePath = MakeDevicePath(path);
        FilterLogUpdater updater;
        ASSERT_TRUE(updater.AddEntry(updater.GetFileId(devicePath.device, devicePath.path), 10, OpWrite, start, end));
    }

    PrepareFilesInput Input()
    {
        PrepareFilesInput input{files, queue, details, nullptr, &events, vssFiles, nullptr, nullptr};
        input.updateJournal = [this] { ++journalUpdates; };
        return input;
    }

    // Every file of the fixture's list is there: it is closed.
    std::int32_t Prepare(PrepareFilesInput input)
    {
        files.Close();
        PrepareFilesThread thread(std::move(input));
        EXPECT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
        thread.Wait();
        return thread.GetResult();
    }

    // What the sender would receive, after the producer marked the end.
    std::vector<std::unique_ptr<PreparedFile>> Drain()
    {
        std::vector<std::unique_ptr<PreparedFile>> records;
        for (auto batch = queue.PopBatch(); !batch.empty(); batch = queue.PopBatch())
            for (auto& record : batch)
                records.push_back(std::move(record));
        return records;
    }

    static std::vector<wxString> NamesOf(const std::vector<std::unique_ptr<PreparedFile>>& records)
    {
        std::vector<wxString> names;
        for (const auto& record : records)
            names.push_back(record->GetFileName());
        return names;
    }

    std::vector<Event> Events()
    {
        std::vector<Event> taken;
        while (std::unique_ptr<PipeMessageBase> message = events.Pop()) {
            const auto& plain = static_cast<const PipeMessage&>(*message);
            taken.push_back({plain.code, plain.text});
        }
        return taken;
    }

    int Count(const std::string& text) const
    {
        int count = 0;
        for (size_t at = log.text.find(text); at != std::string::npos; at = log.text.find(text, at + 1))
            ++count;
        return count;
    }

    RefreshVolumesAfterwards refreshVolumes;
    std::unique_ptr<FixtureVolumes> volumes;
    std::unique_ptr<MachineTempFolder> temp;
    std::string logName;
    // The list views the details' keys: they go after it.
    HistoryDetails details;
    FilesToPrepare files;
    SnapshotPathMap vssFiles;
    PreparedFileQueue queue;
    StatusQueue events;
    int journalUpdates = 0;
};

TEST_F(PrepareFilesTest, EveryFileAndTheMetadataFilesAreQueued)
{
    AddFile("whole.txt", "whole file", 0);
    AddFile("changed.bin", std::string(10000, 'c'), 1, kDetailPatch);
    AddToManifest(PathOf("changed.bin"), 10000);
    AddWrite(PathOf("changed.bin"), 4096, 4100);

    ASSERT_EQ(Prepare(Input()), 0) << log.text;
    const auto records = Drain();
    EXPECT_EQ(NamesOf(records), (std::vector<wxString>{PathOf("whole.txt"), PathOf("changed.bin"), L"conf.dat",
                                                       L"client.log", L"simple.map"}));
    // A full copy, a patch of the changed block and the block with the end.
    EXPECT_EQ(records[0]->GetPatch().compressedsize, -1);
    EXPECT_GT(records[1]->GetPatch().compressedsize, 0);
    EXPECT_LT(records[1]->GetPatch().patchsize, 10000);
    for (size_t i = 2; i < records.size(); ++i)
        EXPECT_EQ(records[i]->GetBackupTime(), 0) << records[i]->GetFileName();
    EXPECT_GT(records[0]->GetBackupTime(), 0);
    EXPECT_EQ(details[PathOf("whole.txt")].flags, kDetailPrepared | kDetailFullCopy);
    EXPECT_EQ(details[PathOf("changed.bin")].flags, kDetailPrepared | kDetailPatch);
    // The journal is brought up to date once for the batch, before the
    // first live file's state is read; its files take the time after it.
    EXPECT_EQ(journalUpdates, 1);
    EXPECT_EQ(records[1]->GetBackupTime(), records[0]->GetBackupTime());

    // The thread's own events; the encoders' progress events lie between.
    const std::vector<Event> all = Events();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all.front().code, PipeMessageCode::ThrottleOff);
    EXPECT_EQ(all[all.size() - 2].code, PipeMessageCode::ThrottleOff);
    EXPECT_EQ(all.back().code, PipeMessageCode::PrepareDone);
    std::vector<Event> perFile;
    for (const Event& event : all)
        if (event.code == PipeMessageCode::PreparingFile || event.code == PipeMessageCode::PreparingFileDone)
            perFile.push_back(event);
    EXPECT_EQ(perFile, (std::vector<Event>{{PipeMessageCode::PreparingFile, L"whole.txt"},
                                           {PipeMessageCode::PreparingFileDone, L""},
                                           {PipeMessageCode::PreparingFile, L"changed.bin"},
                                           {PipeMessageCode::PreparingFileDone, L""}}));

    // The log went compressed into log.zlib, which stays.
    const std::string compressed = root.ReadFile("var/lib/vantor/log.zlib");
    wxMemoryInputStream packed(compressed.data(), compressed.size());
    wxZlibInputStream unpacked(packed, wxZLIB_ZLIB);
    char text[64] = {};
    unpacked.Read(text, sizeof text - 1);
    EXPECT_STREQ(text, "a line of the log\n");
}

// The daemon journals any change as a write of the whole file: the
// signature of the version on record finds the one block that changed.
TEST_F(PrepareFilesTest, AWholeFileWriteOfASignedFileSendsOnlyTheChangedBlock)
{
    std::string content(40000, 's');
    AddFile("signed.bin", content, 1, kDetailPatch);
    const wxString path = PathOf("signed.bin");
    AddToManifest(path, 40000);
    SignatureHeader header;
    std::unique_ptr<wxMemoryStream> signature;
    std::size_t offset = 0;
    ASSERT_TRUE(NewSignature(4096, header, signature, offset));
    wxMemoryInputStream source(content.data(), content.size());
    wxRDiffFilterInputStream blocks(source, *signature, 4096);
    char buffer[4096];
    while (blocks.Read(buffer, sizeof buffer).LastRead() > 0) {
    }
    ASSERT_TRUE(blocks.Finish());
    header.backupTime = 500;
    header.mtime = 1;
    header.fileSize = 40000;
    header.patchSize = 40000;
    header.contentDigest.fill(0);
    ASSERT_TRUE(StoreSignature(std::move(signature), path, header));
    content.replace(20000, 8, "8 bytes!");
    root.WriteFile("files/signed.bin", content);
    AddWrite(path, 0, 40000);

    ASSERT_EQ(Prepare(Input()), 0) << log.text;
    const auto records = Drain();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0]->GetFileName(), path);
    EXPECT_GT(records[0]->GetPatch().compressedsize, 0);
    EXPECT_EQ(details[path].patchSize, 4096);
    EXPECT_EQ(details[path].flags, kDetailPrepared | kDetailPatch);
}

TEST_F(PrepareFilesTest, TheFirstLockedFileTakesOneSnapshotForAll)
{
    const auto provider = UseCopySnapshots();
    AddFile("locked-1.txt", "first", 0);
    AddFile("locked-2.txt", "second", 0);
    AddFile("free.txt", "free", 0);
    std::vector<HANDLE> holders;
    for (const char* name : {"locked-1.txt", "locked-2.txt"}) {
        holders.push_back(CreateFileW(PathOf(name).wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(LockFile(holders.back(), 0, 0, 100, 0));
    }

    EXPECT_EQ(Prepare(Input()), 0) << log.text;
    for (HANDLE holder : holders)
        CloseHandle(holder);
    // C: and Z:, in one snapshot set.
    EXPECT_EQ(provider->created, 2);
    EXPECT_EQ(NamesOf(Drain()), (std::vector<wxString>{PathOf("locked-1.txt"), PathOf("locked-2.txt"),
                                                       PathOf("free.txt"), L"conf.dat", L"client.log",
                                                       L"simple.map"}));
    EXPECT_EQ(details[PathOf("locked-1.txt")].flags, kDetailPrepared | kDetailFullCopy | kDetailFromSnapshot);
    EXPECT_EQ(details[PathOf("locked-2.txt")].flags, kDetailPrepared | kDetailFullCopy | kDetailFromSnapshot);
    EXPECT_EQ(details[PathOf("free.txt")].flags, kDetailPrepared | kDetailFullCopy);
    std::vector<Event> snapshotEvents;
    for (const Event& event : Events())
        if (event.code == PipeMessageCode::SnapshotStart || event.code == PipeMessageCode::SnapshotEnd)
            snapshotEvents.push_back(event);
    EXPECT_EQ(snapshotEvents, (std::vector<Event>{{PipeMessageCode::SnapshotStart, L""},
                                                  {PipeMessageCode::SnapshotEnd, L""}}));
    // The snapshot is gone with the file list; the journal was brought up to
    // date after it and for the one live file.
    EXPECT_TRUE(StoredSnapshots().empty());
    EXPECT_EQ(journalUpdates, 2);
}

TEST_F(PrepareFilesTest, AFailedSnapshotSkipsEveryLockedFile)
{
    auto provider = std::make_shared<FailingSnapshotProvider>();
    SetSnapshotProviders({provider});
    std::vector<HANDLE> holders;
    for (int i = 0; i < 11; ++i) {
        const std::string name = "locked-" + std::to_string(i) + ".txt";
        AddFile(name, "held", 0);
        holders.push_back(CreateFileW(PathOf(name).wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(LockFile(holders.back(), 0, 0, 4, 0));
    }
    AddFile("free.txt", "free", 0);

    EXPECT_EQ(Prepare(Input()), -11);
    for (HANDLE holder : holders)
        CloseHandle(holder);
    int snapshots = 0;
    for (const Event& event : Events())
        snapshots += event.code == PipeMessageCode::SnapshotStart;
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(Count("Skipping open file: "), 10);
    EXPECT_EQ(Count("1 other files were locked during prepare phase."), 1);
    EXPECT_EQ(details[PathOf("locked-10.txt")].flags, kDetailFullCopy | kDetailSkippedLocked);
    EXPECT_EQ(NamesOf(Drain()),
              (std::vector<wxString>{PathOf("free.txt"), L"conf.dat", L"client.log", L"simple.map"}));

    // Without the openfile option no snapshot is tried: the files are skipped.
    SetOption(L"openfile", 0);
    FilesToPrepare lockedOnly;
    lockedOnly.Add(details.Set(PathOf("locked-0.txt"), {.flags = kDetailFullCopy}));
    lockedOnly.Close();
    holders = {
        CreateFileW(lockedOnly[0].wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_TRUE(LockFile(holders[0], 0, 0, 4, 0));
    PreparedFileQueue second;
    const int attempts = provider->created;
    EXPECT_EQ(Prepare({lockedOnly, second, details, nullptr, nullptr, vssFiles, nullptr, nullptr}), -15);
    CloseHandle(holders[0]);
    EXPECT_EQ(provider->created, attempts);
}

TEST_F(PrepareFilesTest, AVanishedFileIsDroppedFromTheDetails)
{
    AddFile("vanished.txt", "x", 0);
    std::filesystem::remove(root.Posix("files/vanished.txt"));
    AddFile("kept.txt", "y", 0);
    EXPECT_EQ(Prepare(Input()), 0);
    EXPECT_FALSE(details.contains(PathOf("vanished.txt")));
    EXPECT_EQ(Count("Failed to prepare file for backup"), 0);
    EXPECT_EQ(NamesOf(Drain()),
              (std::vector<wxString>{PathOf("kept.txt"), L"conf.dat", L"client.log", L"simple.map"}));
}

// A state the service never writes: the file is not sent, and the run says so.
TEST_F(PrepareFilesTest, AFileWithABadStateIsNotSentAndFailsTheRun)
{
    AddFile("kept.txt", "y", 0);
    AddFile("bad-state.txt", "z", 2);
    EXPECT_EQ(Prepare(Input()), ResultCode::FilesNotPrepared);
    EXPECT_EQ(details[PathOf("bad-state.txt")].flags, kDetailFullCopy);
    EXPECT_EQ(Count("Bad backup type for file: (2: C:\\files\\bad-state.txt)"), 1);
    EXPECT_EQ(Count("Failed to prepare file for backup: C:\\files\\bad-state.txt"), 1);
    EXPECT_EQ(NamesOf(Drain()),
              (std::vector<wxString>{PathOf("kept.txt"), L"conf.dat", L"client.log", L"simple.map"}));
}

TEST_F(PrepareFilesTest, FilesWhoseSharesCannotBeWrittenFailToPrepare)
{
    // The pool's workers make the share files after the file was read:
    // with the temporary folder gone the share streams fail.
    AddFile("large.bin", std::string(300000, 'l'), 0);
    AddFile("small.txt", "s", 0);
    std::filesystem::remove_all(root.Posix("tmp"));
    EXPECT_EQ(Prepare(Input()), ResultCode::FilesNotPrepared);
    for (const char* name : {"large.bin", "small.txt"}) {
        EXPECT_EQ(Count("Failed to prepare file for backup: " + PathOf(name).utf8_string()), 1) << name;
        EXPECT_EQ(details[PathOf(name)].flags, kDetailFullCopy) << name;
    }
    EXPECT_TRUE(Drain().empty());
}

// The run adds files while the thread prepares: the thread waits for
// more until the list is closed, and prepares each file added, in order,
// before the metadata files.
TEST_F(PrepareFilesTest, FilesAddedWhileItRunsArePreparedInOrder)
{
    AddFile("a.txt", "first", 0);
    PrepareFilesThread thread(Input());
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    bool preparing = false;
    EXPECT_TRUE(WaitUntil([&] {
        for (const Event& event : Events())
            preparing |= event.code == PipeMessageCode::PreparingFile;
        return preparing;
    }));
    AddFile("b.txt", "second", 0);
    AddFile("c.txt", "third", 0);
    // Nothing ends the thread's wait but the list's close.
    EXPECT_TRUE(thread.IsAlive());
    files.Close();
    thread.Wait();
    EXPECT_EQ(thread.GetResult(), 0) << log.text;
    EXPECT_EQ(NamesOf(Drain()),
              (std::vector<wxString>{PathOf("a.txt"), PathOf("b.txt"), PathOf("c.txt"), L"conf.dat", L"client.log",
                                     L"simple.map"}));
}

TEST_F(PrepareFilesTest, AStopDuringEncodingQueuesNothing)
{
    AddFile("big.bin", std::string(1 << 20, 'b'), 0);
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    PrepareFilesInput input = Input();
    // The stop request arrives while the file is on its way to the encoder.
    input.updateJournal = [&] {
        {
            std::lock_guard lock(mutex);
            entered = true;
        }
        changed.notify_all();
        while (!wxThread::This()->TestDestroy())
            wxMilliSleep(1);
    };
    PrepareFilesThread thread(std::move(input));
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    thread.Delete();
    EXPECT_EQ(thread.GetResult(), -9);
    EXPECT_EQ(details[PathOf("big.bin")].flags, kDetailFullCopy);
    // The queue was not marked finished; nothing was queued.
    queue.MarkFinished();
    EXPECT_TRUE(Drain().empty());
}

} // namespace
