#define OPENSSL_SUPPRESS_DEPRECATED
// The restore session against the reference server: files backed up by
// the real encoders come back byte for byte with their times, through
// lost shares and replies cut into pieces, under free names beside
// existing files, never when they do not decipher, and only where the
// user who asked may write.
#include "net/reply_codes.h"
#include "platform/files/file_information.h"
#include "platform/files/files.h"
#include "service/restoring/restoring.h"
#include "service/sending/backup_session.h"
#include "tests/service/data_session_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace {

constexpr DWORD kOtherUser = 65534; // "nobody"

std::string Repeat(const std::string& piece, size_t count)
{
    std::string text;
    while (count--)
        text += piece;
    return text;
}

// A key schedule other than the user's.
BF_KEY WrongKey()
{
    BF_KEY key;
    const std::string wrong = "not the user key";
    BF_set_key(&key, int(wrong.size()), reinterpret_cast<const unsigned char*>(wrong.data()));
    return key;
}

class RestoreSessionTest : public DataPathTest {
protected:
    void SetUp() override
    {
        DataPathTest::SetUp();
        connection.BuildHostNames();
        ASSERT_TRUE(LookupFileSystemUser(DWORD(geteuid()), self));
    }

    // Backs the batch up; the records keep the servers' backup time.
    void BackUp(PreparedBatch& batch)
    {
        BackupSessionOutcome outcome;
        ASSERT_EQ(SendBackup(machineId, batch, connection, userName, password, outcome, nullptr, nullptr, L""),
                  ResultCode::Ok);
    }

    // A request for the version of record, written to target.
    static RestoreFile Request(const PreparedFile& record, const std::string& target, bool overwrite = false)
    {
        const PatchInfo& patch = record.GetPatch();
        return RestoreFile(record.GetFileName(), L"C:\\" + wxString::FromUTF8(target), patch.filesize, overwrite,
                           patch.ctime, patch.backuptime, patch.attribs);
    }

    std::int32_t Restore(std::vector<RestoreFile>& files, const BF_KEY* keySchedule,
                         const FileSystemUser& requester, StatusQueue* events = nullptr)
    {
        return RestoreFiles(userName, password, machineId, connection, files, keySchedule, events, requester);
    }

    std::uint32_t WriteTime(const std::string& below) const
    {
        struct stat info;
        EXPECT_EQ(stat(root.Posix(below).c_str(), &info), 0) << below;
        return std::uint32_t(info.st_mtime);
    }

    ServerConnection connection;
    FileSystemUser self;
};

TEST_F(RestoreSessionTest, FilesComeBackByteForByteWithTheirTimes)
{
    const std::string large = Repeat("large file, many blocks ", 2000);
    const std::string first = Repeat("version one ", 1000);
    std::string second = first;
    second.replace(6000, 4, "EDIT");
    PreparedBatch batch;
    batch.push_back(Prepare("large.bin", large));
    batch.push_back(Prepare("small.txt", "small"));
    batch.push_back(Prepare("patched.txt", first));
    BackUp(batch);
    PreparedBatch patch;
    patch.push_back(Prepare("patched.txt", second + "tail", {batch[2]->GetPatch()}, {1}));
    BackUp(patch);

    const struct {
        const char* name;
        const char* hooks;
        int split;
    } cases[] = {
        {"whole replies", "{}", 0},
        // Pieces of 60 bytes cut the first header after the keepalives.
        {"three shares lost, replies in pieces, keepalives",
         R"({"dropped_shares": [0, 5, 11], "restore_keepalives": 3})", 60},
    };
    int round = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        server->Write("data.json", test.hooks);
        server->Command("split " + std::to_string(test.split));
        const std::string name = "restored" + std::to_string(round++);
        const std::string folder = name + "/deep/";
        const std::string windowsFolder = name + "\\deep\\";
        // The patched file's two versions: each header fills the first
        // record of its path not filled yet.
        std::vector<RestoreFile> files{Request(*batch[0], windowsFolder + "large.bin"),
                                       Request(*batch[1], windowsFolder + "small.txt"),
                                       Request(*batch[2], windowsFolder + "patched-first.txt"),
                                       Request(*patch[0], windowsFolder + "patched.txt")};
        StatusQueue events;
        ASSERT_EQ(Restore(files, &key, self, &events), ResultCode::Ok);
        server->Command("split 0");

        EXPECT_EQ(root.ReadFile(folder + "large.bin"), large);
        EXPECT_EQ(root.ReadFile(folder + "small.txt"), "small");
        EXPECT_EQ(root.ReadFile(folder + "patched-first.txt"), first);
        EXPECT_EQ(root.ReadFile(folder + "patched.txt"), second + "tail");
        for (const RestoreFile& file : files) {
            EXPECT_TRUE(file.done);
            EXPECT_GE(file.restoreTime, 0);
        }
        EXPECT_EQ(WriteTime(folder + "patched.txt"), patch[0]->GetPatch().mtime);
        EXPECT_EQ(files[3].timestamp, patch[0]->GetPatch().mtime);
        int started = 0;
        int finished = 0;
        while (std::unique_ptr<PipeMessageBase> event = events.Pop()) {
            const auto& message = static_cast<const PipeMessage&>(*event);
            started += message.code == PipeMessageCode::RestoringFile;
            finished += message.code == PipeMessageCode::RestoringFileDone;
        }
        EXPECT_EQ(started, 4);
        EXPECT_EQ(finished, 4);
        // No temporary file is left beside the targets.
        EXPECT_EQ(system(("test -z \"$(ls -A " + root.Posix(folder) + " | grep '^\\.')\"").c_str()), 0);
    }
}

TEST_F(RestoreSessionTest, ExistingTargetsAreKeptOrReplacedAsAsked)
{
    PreparedBatch batch;
    batch.push_back(Prepare("report.txt", "restored report"));
    batch.push_back(Prepare("noext", "restored noext"));
    BackUp(batch);

    root.WriteFile("out.d/report.txt", "existing");
    root.WriteFile("out.d/report (1).txt", "existing too");
    root.WriteFile("out.d/noext", "existing");
    root.WriteFile("keep.d/report.txt", "read-only");
    chmod(root.Posix("keep.d/report.txt").c_str(), 0444);

    std::vector<RestoreFile> files{Request(*batch[0], "out.d\\report.txt"), Request(*batch[1], "out.d\\noext"),
                                   Request(*batch[0], "keep.d\\report.txt", true)};
    ASSERT_EQ(Restore(files, &key, self), ResultCode::Ok);

    // The extension is the file name's, not the folder's.
    EXPECT_EQ(files[0].targetPath, L"C:\\out.d\\report (2).txt");
    EXPECT_EQ(root.ReadFile("out.d/report (2).txt"), "restored report");
    EXPECT_EQ(root.ReadFile("out.d/report.txt"), "existing");
    EXPECT_EQ(files[1].targetPath, L"C:\\out.d\\noext (1)");
    EXPECT_EQ(files[2].targetPath, L"C:\\keep.d\\report.txt");
    EXPECT_EQ(root.ReadFile("keep.d/report.txt"), "restored report");
}

// A server that sends another version than the one asked for: the file
// is not written, no part of it is left, and the next file still comes.
TEST_F(RestoreSessionTest, AShortOrWrongVersionFailsThatFileOnly)
{
    const std::string large = Repeat("a large file of many blocks ", 12000);
    PreparedBatch batch;
    batch.push_back(Prepare("large.bin", large));
    batch.push_back(Prepare("next.txt", "next"));
    BackUp(batch);
    const struct {
        const char* lie;
        bool hashKnown;
    } cases[] = {{"empty", false}, {"empty", true}, {"altered", true}};
    int round = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.lie) + (test.hashKnown ? " with the hash known" : ""));
        server->Write("data.json", std::string(R"({"lies": {"C:\\files\\large.bin": ")") + test.lie + "\"}}");
        const std::string folder = "lied" + std::to_string(round++);
        std::vector<RestoreFile> files{Request(*batch[0], folder + "\\large.bin"),
                                       Request(*batch[1], folder + "\\next.txt")};
        if (test.hashKnown)
            files[0].contentHash = batch[0]->GetHash();
        EXPECT_EQ(Restore(files, &key, self), ResultCode::RestoreVerifyFailed);
        EXPECT_FALSE(files[0].done);
        EXPECT_EQ(files[0].fileSize, batch[0]->GetPatch().filesize) << "the record keeps the version's size";
        EXPECT_TRUE(files[1].done);
        EXPECT_EQ(root.ReadFile(folder + "/next.txt"), "next");
        EXPECT_EQ(system(("test \"$(ls -A " + root.Posix(folder) + ")\" = next.txt").c_str()), 0);
    }
    EXPECT_NE(LogText().find("Servers returned another version of C:\\files\\large.bin"), std::string::npos);
    // The true version passes its checks.
    server->Write("data.json", "{}");
    std::vector<RestoreFile> files{Request(*batch[0], "true\\large.bin")};
    files[0].contentHash = batch[0]->GetHash();
    ASSERT_EQ(Restore(files, &key, self), ResultCode::Ok);
    EXPECT_EQ(root.ReadFile("true/large.bin"), large);
}

// Small files are deciphered and checked on several threads, batch by
// batch, and written in request order: each takes the next free name of
// one target. A file that fails its check mid-batch is left out alone.
TEST_F(RestoreSessionTest, SmallFilesAreWrittenInOrderAndOneFailingMidBatchIsLeftOut)
{
    constexpr int kFiles = 150;
    constexpr int kLied = 70;
    // Batches large enough to be checked on several threads.
    const auto content = [](int index) {
        return Repeat("file " + std::to_string(index) + " ", std::size_t(index + 1) * 40);
    };
    PreparedBatch batch;
    for (int index = 0; index < kFiles; ++index)
        batch.push_back(Prepare("f" + std::to_string(index), content(index)));
    BackUp(batch);
    server->Write("data.json", R"({"lies": {"C:\\files\\f)" + std::to_string(kLied) + R"(": "altered"}})");
    std::vector<RestoreFile> files;
    for (int index = 0; index < kFiles; ++index) {
        files.push_back(Request(*batch[index], "same\\x.txt"));
        files.back().contentHash = batch[index]->GetHash();
    }
    EXPECT_EQ(Restore(files, &key, self), ResultCode::RestoreVerifyFailed);

    int written = 0;
    for (int index = 0; index < kFiles; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(files[index].done, index != kLied);
        if (index == kLied)
            continue;
        const std::string name = written == 0 ? "same/x.txt" : "same/x (" + std::to_string(written) + ").txt";
        EXPECT_EQ(root.ReadFile(name), content(index));
        ++written;
    }
    EXPECT_FALSE(std::filesystem::exists(root.Posix("same/x (" + std::to_string(written) + ").txt")));
}

// The files of a batch are checked and written side by side, a target
// path on one lane: each lands in its place, the versions of one target
// take its free names in the request's order, and a numbered name that
// another file of the batch takes as its own meanwhile is chosen again.
TEST_F(RestoreSessionTest, FilesOfManyTargetsAreWrittenSideBySide)
{
    // Versions of one target that take numbered names beside files of
    // those very names, then files of targets of their own in four folders.
    constexpr int kNumbered = 24;
    constexpr int kFiles = 2 * kNumbered + 2 + 20;
    const auto content = [](int index) { return Repeat("file " + std::to_string(index) + " ", 50); };
    PreparedBatch batch;
    for (int index = 0; index < kFiles; ++index)
        batch.push_back(Prepare("f" + std::to_string(index), content(index)));
    BackUp(batch);
    root.WriteFile("side/x/x.txt", "existing");

    std::vector<RestoreFile> files;
    for (int number = 1; number <= kNumbered; ++number) {
        files.push_back(Request(*batch[files.size()], "side\\x\\x.txt"));
        files.push_back(Request(*batch[files.size()], "side\\x\\x (" + std::to_string(number) + ").txt"));
    }
    files.push_back(Request(*batch[files.size()], "side\\twice.txt"));
    files.push_back(Request(*batch[files.size()], "side\\twice.txt"));
    while (files.size() < std::size_t(kFiles)) {
        const std::string index = std::to_string(files.size());
        files.push_back(Request(*batch[files.size()], "side\\a" + index.substr(index.size() - 1) + "\\f" + index));
    }
    StatusQueue events;
    ASSERT_EQ(Restore(files, &key, self, &events), ResultCode::Ok);

    for (int index = 0; index < kFiles; ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(files[index].done);
        std::string below = files[index].targetPath.Mid(3).utf8_string();
        std::replace(below.begin(), below.end(), '\\', '/');
        EXPECT_EQ(root.ReadFile(below), content(index));
    }
    EXPECT_EQ(files[2 * kNumbered].targetPath, L"C:\\side\\twice.txt");
    EXPECT_EQ(files[2 * kNumbered + 1].targetPath, L"C:\\side\\twice (1).txt");
    EXPECT_EQ(root.ReadFile("side/x/x.txt"), "existing");
    int finished = 0;
    while (std::unique_ptr<PipeMessageBase> event = events.Pop())
        finished += static_cast<const PipeMessage&>(*event).code == PipeMessageCode::RestoringFileDone;
    EXPECT_EQ(finished, kFiles);
    // No temporary file is left.
    EXPECT_EQ(system(("test -z \"$(find " + root.Posix("side") + " -name '.*')\"").c_str()), 0);
}

// Files larger than those read whole go to the writing thread in pieces,
// deciphered on several threads: each comes back byte for byte in the
// request's order, one that fails its check or does not decipher is left
// out with no part of it written, and the session goes on with the next.
TEST_F(RestoreSessionTest, LargeFilesComeBackInOrderPieceByPieceOrNotAtAll)
{
    // Every 8 bytes differ, so that a piece out of place shows.
    const auto content = [](std::size_t size, std::uint64_t seed) {
        std::string bytes(size, '\0');
        for (std::size_t index = 0; index < size; ++index)
            bytes[index] = char((index / 8 * 2654435761u + seed) >> (index % 8));
        return bytes;
    };
    const std::string pieces = content((4 << 20) + 13, 1);
    const std::string justOver = content((1 << 20) + 1, 2);
    PreparedBatch batch;
    batch.push_back(Prepare("pieces.bin", pieces));
    batch.push_back(Prepare("between.txt", "between"));
    batch.push_back(Prepare("over.bin", justOver));
    BackUp(batch);
    const BF_KEY wrongKey = WrongKey();

    const struct {
        const char* name;
        const char* hooks;
        const BF_KEY* key;
        std::int32_t result;
        std::vector<bool> done;
    } cases[] = {
        {"whole", "{}", &key, ResultCode::Ok, {true, true, true}},
        {"the first large file altered", R"({"lies": {"C:\\files\\pieces.bin": "altered"}})", &key,
         ResultCode::RestoreVerifyFailed, {false, true, true}},
        {"the wrong key", "{}", &wrongKey, ResultCode::RestoreDecryptFailed, {false, false, false}},
    };
    int round = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        server->Write("data.json", test.hooks);
        const std::string folder = "large" + std::to_string(round++);
        std::vector<RestoreFile> files{Request(*batch[0], folder + "\\pieces.bin"),
                                       Request(*batch[1], folder + "\\between.txt"),
                                       Request(*batch[2], folder + "\\over.bin")};
        for (std::size_t index = 0; index < files.size(); ++index)
            files[index].contentHash = batch[index]->GetHash();
        EXPECT_EQ(Restore(files, test.key, self), test.result);

        std::set<std::string> expected;
        const std::string names[] = {"pieces.bin", "between.txt", "over.bin"};
        const std::string contents[] = {pieces, "between", justOver};
        for (std::size_t index = 0; index < files.size(); ++index) {
            EXPECT_EQ(files[index].done, test.done[index]) << names[index];
            if (!test.done[index])
                continue;
            EXPECT_TRUE(root.ReadFile(folder + "/" + names[index]) == contents[index]) << names[index] << " differs";
            expected.insert(names[index]);
        }
        // Nothing else: no temporary file, no part of a file left out.
        std::set<std::string> left;
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(root.Posix(folder), missing))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, expected);
    }
    EXPECT_NE(LogText().find("Servers returned another version of C:\\files\\pieces.bin"), std::string::npos);
    EXPECT_NE(LogText().find("Invalid padding bytes in C:\\files\\pieces.bin: not restored."), std::string::npos);
}

// A version carries its file's permissions in its attributes; one from
// before they were carried is restored for its owner alone.
TEST_F(RestoreSessionTest, PermissionsAreTheVersionsOrTheOwnersAlone)
{
    PreparedBatch batch;
    batch.push_back(Prepare("modes.txt", "modes"));
    BackUp(batch);
    const DWORD carried = FILE_ATTRIBUTE_POSIX_MODE;
    const struct {
        DWORD attributes;
        mode_t mode;
    } cases[] = {
        {FILE_ATTRIBUTE_ARCHIVE, 0600},
        {FILE_ATTRIBUTE_ARCHIVE | carried | (0644u << kPosixPermissionsShift), 0644},
        {FILE_ATTRIBUTE_ARCHIVE | carried | (0750u << kPosixPermissionsShift), 0700},
        {FILE_ATTRIBUTE_ARCHIVE | carried | (0775u << kPosixPermissionsShift), 0755},
        {FILE_ATTRIBUTE_READONLY | carried | (0644u << kPosixPermissionsShift), 0444},
    };
    int round = 0;
    for (const auto& test : cases) {
        const std::string name = "modes" + std::to_string(round++);
        std::vector<RestoreFile> files{Request(*batch[0], name + "\\modes.txt")};
        files[0].attributes = test.attributes;
        ASSERT_EQ(Restore(files, &key, self), ResultCode::Ok);
        struct stat status {};
        ASSERT_EQ(stat(root.Posix(name + "/modes.txt").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, test.mode) << std::hex << test.attributes;
    }
}

TEST_F(RestoreSessionTest, AFileThatDoesNotDecipherIsNotWritten)
{
    PreparedBatch batch;
    batch.push_back(Prepare("one.txt", Repeat("one", 1000)));
    batch.push_back(Prepare("two.txt", "two"));
    BackUp(batch);
    root.WriteFile("wrong/one.txt", "untouched");

    const BF_KEY wrongKey = WrongKey();
    std::vector<RestoreFile> files{Request(*batch[0], "wrong\\one.txt", true), Request(*batch[1], "wrong\\two.txt")};
    EXPECT_EQ(Restore(files, &wrongKey, self), ResultCode::RestoreDecryptFailed);

    EXPECT_FALSE(files[0].done);
    EXPECT_FALSE(files[1].done) << "the session went on with the next file";
    EXPECT_EQ(root.ReadFile("wrong/one.txt"), "untouched");
    EXPECT_EQ(system(("test \"$(ls -A " + root.Posix("wrong") + ")\" = one.txt").c_str()), 0);
    EXPECT_NE(LogText().find("Invalid padding bytes in C:\\files\\one.txt: not restored."), std::string::npos);

    // The same files with the right key, on the connection kept.
    ASSERT_EQ(Restore(files, &key, self), ResultCode::Ok);
    EXPECT_EQ(root.ReadFile("wrong/one.txt"), Repeat("one", 1000));
    EXPECT_EQ(root.ReadFile("wrong/two.txt"), "two");
}

TEST_F(RestoreSessionTest, RepliesWithoutFilesAndErrorReplies)
{
    PreparedBatch batch;
    batch.push_back(Prepare("held.txt", "held"));
    BackUp(batch);
    RestoreFile missing(L"C:\\files\\never.txt", L"C:\\none\\never.txt", 4, false, 0, 2000000000u, 0x20);

    server->Write("data.json", R"({"restore_keepalives": 40})");
    std::vector<RestoreFile> files{missing};
    EXPECT_EQ(Restore(files, &key, self), ResultCode::Ok);
    EXPECT_FALSE(files[0].done);

    server->Write("data.json", R"({"refuse": {"restore": "error:13 no such machine"}})");
    files = {Request(*batch[0], "none\\held.txt")};
    EXPECT_EQ(Restore(files, &key, self), ResultCode::MachineNotFound);
    EXPECT_FALSE(files[0].done);
}

// Runs as root only: the restore takes the requester's identity.
TEST_F(RestoreSessionTest, TargetsAreWrittenAsTheRequester)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    FileSystemUser other;
    ASSERT_TRUE(LookupFileSystemUser(kOtherUser, other));
    PreparedBatch batch;
    batch.push_back(Prepare("mine.txt", "for the requester"));
    BackUp(batch);

    root.WriteFile("users/other/.keep", "");
    root.WriteFile("users/rootonly/.keep", "");
    const std::string home = root.Posix("users/other");
    ASSERT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chmod(home.c_str(), 0700), 0);
    // A link another user planted towards a folder of root's.
    ASSERT_EQ(symlink(root.Posix("users/rootonly").c_str(), root.Posix("users/planted").c_str()), 0);
    ASSERT_EQ(lchown(root.Posix("users/planted").c_str(), kOtherUser, kOtherUser), 0);

    const struct {
        const char* target;
        const FileSystemUser& requester;
        std::int32_t result;
    } cases[] = {
        {"users\\other\\sub\\mine.txt", other, ResultCode::Ok},
        {"users\\rootonly\\mine.txt", other, ResultCode::RestoreWriteFailed},
        {"users\\rootonly\\new\\mine.txt", other, ResultCode::RestoreFolderFailed},
        {"users\\planted\\sub\\mine.txt", self, ResultCode::RestoreFolderFailed},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.target);
        std::vector<RestoreFile> files{Request(*batch[0], test.target)};
        EXPECT_EQ(Restore(files, &key, test.requester), test.result);
        EXPECT_EQ(files[0].done, test.result == ResultCode::Ok);
    }
    struct stat info;
    ASSERT_EQ(stat(root.Posix("users/other/sub/mine.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOtherUser);
    EXPECT_EQ(root.ReadFile("users/other/sub/mine.txt"), "for the requester");
    EXPECT_NE(stat(root.Posix("users/rootonly/mine.txt").c_str(), &info), 0);
    EXPECT_NE(stat(root.Posix("users/rootonly/sub").c_str(), &info), 0);
    EXPECT_EQ(system(("test \"$(ls -A " + root.Posix("users/rootonly") + ")\" = .keep").c_str()), 0);
}

// Runs as root only, as above. The files are written on threads of their
// own after they are read: a write that fails still ends the session, with
// the files before it in place and nothing of it left. Alone, the files
// after it are not written; side by side, those of other target paths may
// be, each whole and in its place.
TEST_F(RestoreSessionTest, AFileThatCannotBeWrittenEndsTheSessionAfterTheFilesBeforeIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    FileSystemUser other;
    ASSERT_TRUE(LookupFileSystemUser(kOtherUser, other));
    constexpr int kFiles = 12;
    const auto name = [](int index) { return "file" + std::to_string(index) + ".txt"; };
    PreparedBatch batch;
    for (int index = 0; index < kFiles; ++index)
        batch.push_back(Prepare(name(index), "data of " + name(index)));
    BackUp(batch);
    root.WriteFile("users/other/.keep", "");
    root.WriteFile("users/rootonly/.keep", "");
    ASSERT_EQ(chown(root.Posix("users/other").c_str(), kOtherUser, kOtherUser), 0);

    const struct {
        const char* folder;
        int files;
        int failing;
    } cases[] = {{"alone", 3, 1}, {"side", kFiles, 4}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.folder);
        const std::string folder = std::string("users/other/") + test.folder;
        std::vector<RestoreFile> files;
        for (int index = 0; index < test.files; ++index) {
            const std::string at =
                index == test.failing ? "users\\rootonly" : "users\\other\\" + std::string(test.folder);
            files.push_back(Request(*batch[index], at + "\\" + name(index)));
        }
        EXPECT_EQ(Restore(files, &key, other), ResultCode::RestoreWriteFailed);
        std::set<std::string> written;
        for (int index = 0; index < test.files; ++index) {
            SCOPED_TRACE(index);
            if (index < test.failing) {
                EXPECT_TRUE(files[index].done);
            } else if (index == test.failing || test.files < kFiles) {
                EXPECT_FALSE(files[index].done);
            }
            if (!files[index].done)
                continue;
            EXPECT_EQ(root.ReadFile(folder + "/" + name(index)), "data of " + name(index));
            // Whichever thread wrote it took the requester's identity.
            struct stat info {};
            EXPECT_EQ(stat(root.Posix(folder + "/" + name(index)).c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, kOtherUser);
            written.insert(name(index));
        }
        // Neither a file not done nor a temporary one.
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(root.Posix(folder)))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, written);
    }
    EXPECT_EQ(system(("test \"$(ls -A " + root.Posix("users/rootonly") + ")\" = .keep").c_str()), 0);
}

} // namespace
