// The file-state reconciliation on a machine of its own: real files, file
// states in state.dat, the change journal, the manifest and conf.dat, one
// file per edge case, all decided in one call.
#include "platform/drives/drive_map.h"
#include "runtime/system/device_path.h"
#include "runtime/text/name_key.h"
#include "runtime/threads/stop_utils.h"
#include "service/backup/file_state_reconciliation.h"
#include "stores/changes/changes.h"
#include "stores/manifest/manifest_files.h"
#include "stores/state/history_entry.h"
#include "stores/state/state_database.h"
#include "tests/stores/change_journal_fixture.h"
#include "tests/stores/config_fixture.h"
#include "tests/stores/manifest_fixture.h"

#include <map>
#include <memory>
#include <set>

namespace {

constexpr std::int64_t kBackupTime = 1000;
constexpr int kNoRow = -1;
// A manifest mtime no file of the test is newer than, and one every file is.
constexpr long long kFutureMtime = 4000000000LL;
constexpr long long kPastMtime = 1;
// A version's backup time after every file of the test last changed, and
// one before.
constexpr long long kLaterBackup = 2100000000LL;
constexpr long long kEarlierBackup = 500;

struct Case {
    const char* name;
    int state;                       // kNoRow: no file_states row
    const char* content;             // null: no such file; "/": a folder
    std::vector<JournalOp> journal;  // operations of the file
    long long manifestMtime;         // 0: not in the manifest
    long long manifestSize;          // the manifest's filesize
    // Expected:
    bool prepared;
    std::int32_t flags;
    std::int64_t patchSize;
    int stateAfter;
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"unchanged.txt", 1, "12345", {}, 0, 0, false, 0, 0, 1},
        // Without a journal record, a backed-up file is compared with its
        // newest version: another name of a hard link changed unseen.
        {"unchanged-as-stored.txt", 1, "12345", {}, kFutureMtime, 8, false, 0, 0, 1},
        {"linked-newer.txt", 1, "12345", {}, kPastMtime, 8, true, 0x4, 0, 1},
        {"linked-other-size.txt", 1, "12345", {}, kFutureMtime, 16, true, 0x4, 0, 1},
        {"truncated.txt", 1, "12345", {{10, OpTruncate, 5000, 100}}, 0, 0, true, 0x8, 0, 1},
        {"written.txt", 1, "12345", {{10, OpWrite, 0, 10}, {11, OpWrite, 8192, 8200}}, 0, 0, true, 0x8, 8192, 1},
        {"late-write.txt", 1, "12345", {{kBackupTime + 1, OpWrite, 0, 10}}, 0, 0, false, 0, 0, 1},
        {"moved-away.txt", 1, "12345", {{10, OpRename, 0, 0}}, kPastMtime, 8, false, 0, 0, 2},
        {"moved-unknown.txt", 1, "12345", {{10, OpRename, 0, 0}}, 0, 0, false, 0, 0, 1},
        {"recreated.txt", 1, "12345", {{10, OpDelete, 0, 0}, {11, OpCreate, 0, 0}}, 0, 0, true, 0x4, 0, 1},
        {"folder", 1, "/", {}, 0, 0, false, 0, 0, 2},
        {"gone.txt", 1, nullptr, {}, 0, 0, false, 0, 0, 2},
        {"new.txt", kNoRow, "12345", {}, 0, 0, true, 0x4, 5, 0},
        {"on-servers.txt", kNoRow, "12345", {}, kFutureMtime, 8, false, 0, 0, 1},
        {"on-servers-at-zero.txt", 0, "1234567", {}, kFutureMtime, 8, false, 0, 0, 1},
        {"eight.txt", 0, "12345678", {}, kFutureMtime, 16, false, 0, 0, 1},
        {"older-on-servers.txt", 0, "12345", {}, kPastMtime, 8, true, 0x4, 5, 0},
        {"other-size-on-servers.txt", 0, "12345", {}, kFutureMtime, 5, true, 0x4, 5, 0},
        {"gone-no-row.txt", kNoRow, nullptr, {}, 0, 0, false, 0, 0, 2},
    };
    return cases;
}

class ReconciliationTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        ASSERT_TRUE(PrepareStateDb());
        fileStatesDb = std::make_unique<FileStateDb>();
        history = std::make_unique<HistoryEntry>();
        MakeConf("");
        root.WriteFile("files/.keep", "");
        manifest = OpenManifest(wxString(), false);
        ASSERT_TRUE(manifest && manifest->IsOpen());
    }

    static wxString PathOf(const std::string& name) { return L"C:\\files\\" + wxString::FromUTF8(name); }

    void AddToManifest(const wxString& path, long long mtime, long long size, long long backupTime = kLaterBackup)
    {
        wxSQLite3Statement file = manifest->GetDatabase().PrepareStatement("INSERT INTO files VALUES (?, 0)");
        file.Bind(1, path);
        file.ExecuteUpdate();
        wxSQLite3Statement patch = manifest->GetDatabase().PrepareStatement(
            "INSERT INTO patches VALUES ((SELECT rowid FROM files WHERE filename = ?), ?, ?, 1, ?, -1, "
            "zeroblob(20), ?, 32)");
        patch.Bind(1, path);
        patch.Bind(2, wxLongLong(backupTime));
        patch.Bind(3, wxLongLong(mtime));
        patch.Bind(4, wxLongLong(size));
        patch.Bind(5, wxLongLong(size));
        patch.ExecuteUpdate();
        manifest->DropFilenameCache();
    }

    static void AddJournal(const wxString& path, const std::vector<JournalOp>& ops)
    {
        const DevicePath devicePath = MakeDevicePath(path);
        FilterLogUpdater updater;
        const std::int64_t id = updater.GetFileId(devicePath.device, devicePath.path);
        for (const JournalOp& op : ops)
            ASSERT_TRUE(updater.AddEntry(id, op.timestamp, op.type, op.start, op.end));
    }

    void SetUpCase(const Case& test, NameKeySet& files)
    {
        const wxString path = PathOf(test.name);
        files.insert(path);
        if (test.content && std::string(test.content) == "/")
            root.WriteFile(std::string("files/") + test.name + "/.keep", "");
        else if (test.content)
            root.WriteFile(std::string("files/") + test.name, test.content);
        if (test.state != kNoRow) {
            ASSERT_TRUE(fileStates().SetFileStates({path}, test.state, false));
        }
        AddJournal(path, test.journal);
        if (test.manifestMtime)
            AddToManifest(path, test.manifestMtime, test.manifestSize);
    }

    std::string States() const
    {
        return SqliteOutput(root.Posix("var/lib/vantor/state.dat"), "SELECT filename, state FROM file_states ORDER BY filename;\n");
    }

    // The files go when the call returns, as the run's file set goes
    // before its files are prepared.
    void Reconcile(NameKeySet files, bool rebaseRequested = false, const NameKeySet& rebaseList = {},
                   const NetworkShareSet& failedShares = {}, const SnapshotPathMap& snapshotPaths = {})
    {
        const ReconciliationInput input{files, rebaseRequested, rebaseList, failedShares, snapshotPaths, kBackupTime};
        EXPECT_TRUE(ReconcileFileStates(input, *manifest, *fileStatesDb, *history, *output) || IsStopRequested());
    }

    // The names chosen, each with its detail, chosen once, in the run's
    // order (that of their keys), the list closed.
    NameKeySet Chosen() const
    {
        const FilesToPrepare& files = output->filesToPrepare;
        EXPECT_FALSE(files.WaitFor(files.size()));
        NameKeySet names;
        for (std::size_t index = 0; index < files.size(); ++index) {
            const wxString name = files[index];
            EXPECT_TRUE(history->GetFileDetails().contains(name)) << name;
            EXPECT_TRUE(names.insert(name)) << name;
            if (index > 0) {
                EXPECT_LT(files[index - 1], name) << name;
            }
        }
        return names;
    }

    ManifestPtr manifest;
    // Made once the test machine's folders exist.
    std::unique_ptr<FileStateDb> fileStatesDb;
    std::unique_ptr<HistoryEntry> history;
    FileStateDb& fileStates() { return *fileStatesDb; }
    std::unique_ptr<ReconciliationOutput> output = std::make_unique<ReconciliationOutput>();
};

TEST_F(ReconciliationTest, EachFileGetsItsDecision)
{
    NameKeySet files;
    for (const Case& test : Cases())
        SetUpCase(test, files);
    Reconcile(std::move(files));
    const NameKeySet chosen = Chosen();

    std::int64_t prepareTotal = 0;
    std::int64_t sendTotal = 0;
    for (const Case& test : Cases()) {
        SCOPED_TRACE(test.name);
        const wxString path = PathOf(test.name);
        EXPECT_EQ(chosen.count(path) != 0, test.prepared);
        EXPECT_EQ(fileStates().GetFileState(path), test.stateAfter);
        const HistoryFileDetail* detail = history->GetFileDetails().find(path);
        ASSERT_EQ(detail != nullptr, test.prepared);
        if (!test.prepared)
            continue;
        EXPECT_EQ(detail->flags, test.flags);
        EXPECT_EQ(detail->patchSize, test.patchSize);
        EXPECT_EQ(detail->fileSize, 5);
        EXPECT_GT(detail->mtime, 0);
        // A full copy reads the whole file; a state-1 one leaves its patch size to preparation.
        const std::int64_t bytes = test.flags == 0x4 ? 5 : test.patchSize;
        prepareTotal += bytes;
        sendTotal += EstimateSendSize(bytes);
    }
    EXPECT_EQ(output->prepareTotal, prepareTotal);
    EXPECT_EQ(output->sendTotal, sendTotal);
    // Every readable file is counted, sent or not: all but the folder and the gone ones.
    EXPECT_EQ(history->GetFiles(), 16);
    EXPECT_EQ(history->GetSize(), 5 * 14 + 7 + 8);
    // The journal replayed up to the backup time stays for the sender; a
    // truncate-only patch is worth an estimate of 12 bytes.
    EXPECT_EQ(EstimateSendSize(0), 12);
    EXPECT_EQ(EstimateSendSize(1), 12);
    EXPECT_EQ(EstimateSendSize(8), 24);
}

TEST_F(ReconciliationTest, RebasesSendEverythingThatIsNotBackedUp)
{
    const wxString requested = PathOf("on-servers.txt");
    root.WriteFile("files/on-servers.txt", "12345");
    AddToManifest(requested, kFutureMtime, 8);
    Reconcile({requested}, true);
    EXPECT_EQ(Chosen(), NameKeySet{requested});

    output = std::make_unique<ReconciliationOutput>();
    Reconcile({requested}, false, {requested});
    EXPECT_EQ(Chosen(), NameKeySet{requested});
}

// Time and padded size match the newest version, but only a file left
// alone since that version's backup is taken as held by the servers: one
// changed since may be an edit put back to its old time.
TEST_F(ReconciliationTest, AMatchingFileChangedSinceItsVersionsBackupIsSentInFull)
{
    for (const long long backupTime : {kLaterBackup, kEarlierBackup}) {
        SCOPED_TRACE(backupTime);
        const wxString path = PathOf(std::to_string(backupTime) + ".txt");
        root.WriteFile("files/" + std::to_string(backupTime) + ".txt", "12345");
        ASSERT_TRUE(fileStates().SetFileStates({path}, 0, false));
        AddToManifest(path, kFutureMtime, 8, backupTime);
        output = std::make_unique<ReconciliationOutput>();
        Reconcile({path});
        const bool changedSince = backupTime == kEarlierBackup;
        EXPECT_EQ(Chosen().count(path) != 0, changedSince);
        EXPECT_EQ(fileStates().GetFileState(path), changedSince ? 0 : 1);
    }
}

TEST_F(ReconciliationTest, GoneAndExcludedFilesLeaveTheSelection)
{
    Conf("INSERT INTO filesystem VALUES (7, 'C:\\files\\gone.txt'), (7, 'C:\\files\\kept.txt');\n");
    root.WriteFile("files/kept.txt", "1");
    // The Data folder is always excluded.
    const wxString excluded = L"C:\\var\\lib\\vantor\\mine.txt";
    root.WriteFile("var/lib/vantor/mine.txt", "1");
    // simple.map is a metadata name: not yet written is no reason to delete it.
    Reconcile({PathOf("gone.txt"), PathOf("kept.txt"), excluded, L"simple.map"});
    EXPECT_EQ(States(), "C:\\files\\gone.txt|2\nC:\\files\\kept.txt|0\nC:\\var\\lib\\vantor\\mine.txt|2\n");
    EXPECT_EQ(Conf("SELECT folder FROM filesystem;\n"), "C:\\files\\kept.txt\n");
}

TEST_F(ReconciliationTest, NetworkFilesAndSnapshotsAreInspectedWhereTheyLie)
{
    root.WriteFile("share/on-servers.txt", "12345");
    root.WriteFile("share/new.txt", "12345");
    root.WriteFile("etc/drivemap", "\\\\srv\\share " + root.Path() + "/share\n\\\\down\\share " + root.Path() +
                                       "/down\n");
    ReloadDriveMap();
    const wxString onServers = L"\\\\srv\\share\\on-servers.txt";
    const wxString newOnShare = L"\\\\srv\\share\\new.txt";
    const wxString unreachable = L"\\\\down\\share\\x.txt";
    AddToManifest(onServers, kFutureMtime, 8);
    // A file that only the snapshot holds.
    root.WriteFile("snapshot/held.txt", "123");
    const wxString held = PathOf("held.txt");

    Reconcile({onServers, newOnShare, unreachable, held}, false, {}, NetworkShareSet{L"\\\\down\\share"},
              SnapshotPathMap{{held, L"C:\\snapshot\\held.txt"}});
    ReloadDriveMap();
    // A network file the servers hold keeps no state: it is looked at again next time.
    EXPECT_EQ(Chosen(), (NameKeySet{newOnShare, held}));
    EXPECT_EQ(States(), "C:\\files\\held.txt|0\n\\\\srv\\share\\new.txt|0\n");
    EXPECT_EQ(history->GetFileDetails().at(unreachable).flags, 0x2000);
    EXPECT_EQ(history->GetFileDetails().at(held).fileSize, 3);
}

TEST_F(ReconciliationTest, JournalOfFilesOutsideTheRunIsCleared)
{
    root.WriteFile("files/in.txt", "1");
    ASSERT_TRUE(fileStates().SetFileStates({PathOf("in.txt")}, 1, false));
    AddJournal(PathOf("in.txt"), {{10, OpWrite, 0, 1}});
    AddJournal(PathOf("out.txt"), {{10, OpWrite, 0, 1}, {kBackupTime + 5, OpWrite, 0, 1}});
    Reconcile({PathOf("in.txt")});
    ChangesDb journal;
    std::set<wxString> left;
    for (const ChangedFile& file : journal.GetChangedFiles(kBackupTime * 2))
        left.insert(file.filename);
    // in.txt's record stays for the sender; out.txt keeps only its later write.
    EXPECT_EQ(left, (std::set<wxString>{L"\\files\\in.txt", L"\\files\\out.txt"}));
    EXPECT_EQ(journal.GetFileChanges(MakeDevicePath(PathOf("out.txt")).device, L"\\files\\out.txt", kBackupTime)
                  .blocks.size(),
              0u);
}

TEST_F(ReconciliationTest, AJournalRecordIsReplayedOnlyForItsOwnPath)
{
    // The same name in another folder, and the changed file's whole path
    // again below another folder: neither has anything to replay.
    const wxString changed = PathOf("a\\same.txt");
    const wxString sameName = PathOf("b\\same.txt");
    const wxString sameTail = L"C:\\deeper\\files\\a\\same.txt";
    root.WriteFile("files/a/same.txt", "12345");
    root.WriteFile("files/b/same.txt", "12345");
    root.WriteFile("deeper/files/a/same.txt", "12345");
    ASSERT_TRUE(fileStates().SetFileStates({changed, sameName, sameTail}, 1, false));
    AddJournal(changed, {{10, OpWrite, 0, 1}});
    Reconcile({changed, sameName, sameTail});
    EXPECT_EQ(Chosen(), NameKeySet{changed});
    EXPECT_EQ(history->GetFileDetails().at(changed).flags, 0x8);
}

// Files are handed on in batches as their states are stored, in the run's
// order across folders, while the rest is still being decided.
TEST_F(ReconciliationTest, FilesAreHandedOnOnceTheirStatesAreStored)
{
    NameKeySet files;
    NameKeySet expected;
    for (int index = 0; index < 600; ++index) {
        const std::string name = "d" + std::to_string(index % 7) + "/f" + std::to_string(index) + ".txt";
        root.WriteFile("files/" + name, "x");
        files.insert(PathOf(name));
        expected.insert(PathOf(name));
    }
    std::size_t handedOn = 0;
    bool statesStored = true;
    output->filesAdded = [&] {
        handedOn = output->filesToPrepare.size();
        FileStateDb reader;
        for (std::size_t index = 0; index < handedOn; ++index)
            statesStored &= reader.GetFileState(output->filesToPrepare[index]) == kFileStateToSend;
    };
    Reconcile(std::move(files));
    EXPECT_GT(handedOn, 0u);
    EXPECT_LT(handedOn, expected.size());
    EXPECT_TRUE(statesStored);
    EXPECT_EQ(Chosen(), expected);
}

// Several batches across folders, each file decided on what was read of
// itself: a size of its own, gone, or a folder.
TEST_F(ReconciliationTest, EachOfManyFilesIsDecidedOnItsOwnAttributes)
{
    enum Kind { File, Gone, Folder };
    std::vector<std::pair<wxString, Kind>> cases;
    NameKeySet files;
    for (int index = 0; index < 700; ++index) {
        const std::string name = "d" + std::to_string(index % 9) + "/f" + std::to_string(index) + ".txt";
        const Kind kind = index % 5 == 0 ? Gone : index % 7 == 0 ? Folder : File;
        if (kind == File)
            root.WriteFile("files/" + name, std::string(std::size_t(index), 'x'));
        else if (kind == Folder)
            root.WriteFile("files/" + name + "/.keep", "");
        cases.emplace_back(PathOf(name), kind);
        files.insert(PathOf(name));
    }
    Reconcile(std::move(files));
    const NameKeySet chosen = Chosen();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& [path, kind] = cases[index];
        SCOPED_TRACE(path);
        EXPECT_EQ(chosen.count(path) != 0, kind == File);
        const HistoryFileDetail* detail = history->GetFileDetails().find(path);
        ASSERT_EQ(detail != nullptr, kind == File);
        if (kind == File) {
            EXPECT_EQ(detail->fileSize, std::int64_t(index));
            EXPECT_EQ(fileStates().GetFileState(path), kFileStateToSend);
        } else if (kind == Gone) {
            EXPECT_EQ(fileStates().GetFileState(path), kFileStateDeselected);
        }
    }
}

TEST_F(ReconciliationTest, AStopRequestWritesNothing)
{
    root.WriteFile("files/new.txt", "1");
    manifest_test::RunOnStoppedThread([&] { Reconcile({PathOf("new.txt"), PathOf("gone.txt")}); });
    EXPECT_EQ(States(), "");
    EXPECT_TRUE(output->filesToPrepare.empty());
}

// The versions are read at once: a manifest that cannot give them fails
// the run before any state changes.
TEST_F(ReconciliationTest, AnUnreadableManifestFailsTheRunAndWritesNothing)
{
    root.WriteFile("files/new.txt", "1");
    const NameKeySet files{PathOf("new.txt")};
    manifest->GetDatabase().ExecuteUpdate("DROP TABLE patches");
    const NameKeySet rebaseList;
    const NetworkShareSet failedShares;
    const SnapshotPathMap snapshotPaths;
    const ReconciliationInput input{files, false, rebaseList, failedShares, snapshotPaths, kBackupTime};
    EXPECT_FALSE(ReconcileFileStates(input, *manifest, *fileStatesDb, *history, *output));
    EXPECT_EQ(States(), "");
    EXPECT_TRUE(output->filesToPrepare.empty());
}

} // namespace
