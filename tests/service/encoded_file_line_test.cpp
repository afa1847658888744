// The key schedule is made with the deprecated low-level call.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "service/prepare/encoded_file_line.h"

#include "platform/files/files.h"
#include "runtime/temp/temp_files.h"
#include "runtime/threads/stop_utils.h"
#include "service/prepare/full_file_encoder.h"
#include "service/prepare/prepared_file_queue.h"
#include "tests/net/api_reference_server.h"
#include "tests/runtime/log_capture.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/service/stream_helpers.h"
#include "tests/support/stoppable_worker.h"

#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class EncodedFileLineTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        temp = std::make_unique<MachineTempFolder>(root);
        ASSERT_TRUE(temp->Ready());
        ASSERT_EQ(rs_global_init(), 0);
        rsContext = rs_init(9, 3, 4608);
        BF_set_key(&key, 8, reinterpret_cast<const unsigned char*>("line key"));
    }
    void TearDown() override
    {
        rs_free(rsContext);
        rs_global_free();
        temp.reset();
        MachineTest::TearDown();
    }

    // Opens the file and begins it as the preparation thread does; null
    // when it cannot be opened or the encoder fails.
    std::unique_ptr<EncodedFile> Begin(const wxString& name, SharePool* pool)
    {
        EncoderInput input;
        input.fileName = name;
        input.sharePool = pool;
        input.rsContext = rsContext;
        input.keySchedule = &key;
        input.backupTime = 1;
        input.file = CreateFileW(name.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (input.file == INVALID_HANDLE_VALUE || !GetFileAttributesExW(name.wc_str(), 0, &input.attributes))
            return nullptr;
        return BeginOpened(input);
    }

    // A pipe no file call opens, held open as a file listed at listedSize.
    std::unique_ptr<EncodedFile> BeginPipe(const std::string& posixPath, std::uint32_t listedSize, SharePool* pool)
    {
        EncoderInput input;
        input.fileName = L"C:\\files\\pipe";
        input.sharePool = pool;
        input.rsContext = rsContext;
        input.keySchedule = &key;
        input.backupTime = 1;
        const int descriptor = open(posixPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return nullptr;
        input.file = CreateHandleForDescriptor(descriptor, posixPath);
        input.attributes.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        input.attributes.nFileSizeLow = listedSize;
        return BeginOpened(input);
    }

    std::unique_ptr<EncodedFile> BeginOpened(EncoderInput& input)
    {
        std::uint32_t crc = 0xFFFFFFFF;
        input.crcState = &crc;
        std::unique_ptr<EncodedFile> encoded = BeginFullFile(input);
        CloseHandle(input.file);
        return encoded;
    }

    // The whole record through the pool; null when it fails.
    std::unique_ptr<PreparedFile> Prepare(const wxString& name, SharePool& pool)
    {
        std::unique_ptr<EncodedFile> encoded = Begin(name, &pool);
        return encoded ? encoded->Finish() : nullptr;
    }

    static std::vector<std::string> ShareBytes(const PreparedFile& record)
    {
        std::vector<std::string> shares;
        for (HANDLE share : record.GetShareHandles()) {
            std::string bytes(1 << 20, '\0');
            DWORD read = 0;
            EXPECT_TRUE(SetFilePointerEx(share, 0, nullptr, FILE_BEGIN));
            EXPECT_TRUE(ReadFile(share, bytes.data(), DWORD(bytes.size()), &read, nullptr));
            bytes.resize(read);
            shares.push_back(bytes);
        }
        return shares;
    }

    // Share files ("<base>.<n>") left in the private temporary folder.
    int ShareFilesLeft() const
    {
        int left = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Posix("tmp"))) {
            const std::string extension = entry.path().extension().string();
            left += extension.size() > 1 && std::isdigit(static_cast<unsigned char>(extension[1]));
        }
        return left;
    }

    std::unique_ptr<MachineTempFolder> temp;
    rs_context* rsContext = nullptr;
    BF_KEY key;
};

TEST_F(EncodedFileLineTest, RecordsComeOutInOrderWithTheBytesOfAOneFileEncoding)
{
    // Files of every kind of batch run, one that fails between them; the
    // next file is read while the shares of the one before are written.
    const std::size_t sizes[] = {3 * 1024 * 1024 + 5, 0, 1024, 70000, 10, 2 * 128 * 4608};
    std::vector<wxString> names;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::vector<unsigned char> content = RandomBytes(sizes[i], std::uint32_t(i));
        root.WriteFile("files/f" + std::to_string(i), std::string(content.begin(), content.end()));
        names.push_back(wxString::Format("C:\\files\\f%zu", i));
    }
    names.insert(names.begin() + 2, L"C:\\files\\missing");

    std::vector<wxString> finished;
    std::vector<std::unique_ptr<PreparedFile>> records;
    {
        SharePool pool(rsContext);
        EncodedFileLine line(pool);
        for (const wxString& name : names) {
            line.Add(Begin(name, &pool), [&, name](std::unique_ptr<PreparedFile> record) {
                finished.push_back(name);
                if (record)
                    records.push_back(std::move(record));
            });
        }
        line.FinishAll();
        EXPECT_TRUE(line.Empty());
    }
    EXPECT_EQ(finished, names);
    ASSERT_EQ(records.size(), std::size(sizes));
    for (const auto& record : records) {
        // The same file alone, through a pool of one worker.
        SharePool single(rsContext, 1);
        const std::unique_ptr<EncodedFile> alone = Begin(record->GetFileName(), &single);
        ASSERT_TRUE(alone);
        const std::unique_ptr<PreparedFile> expected = alone->Finish();
        ASSERT_TRUE(expected);
        EXPECT_EQ(record->GetHash(), expected->GetHash()) << record->GetFileName();
        EXPECT_EQ(record->GetShareDigests(), expected->GetShareDigests()) << record->GetFileName();
        EXPECT_EQ(record->GetRecordChecksum(), expected->GetRecordChecksum()) << record->GetFileName();
    }
}

TEST_F(EncodedFileLineTest, ARunOfSmallFilesOnTwoWorkersComesOutWhole)
{
    // Many more small files than workers and than the line holds: the
    // workers are woken for some of them only, and none may be left behind.
    std::vector<wxString> names;
    for (std::size_t i = 0; i < 120; ++i) {
        const std::vector<unsigned char> content = RandomBytes(1 + i * 37 % 5000, std::uint32_t(100 + i));
        root.WriteFile("small/s" + std::to_string(i), std::string(content.begin(), content.end()));
        names.push_back(wxString::Format("C:\\small\\s%zu", i));
    }
    std::vector<std::unique_ptr<PreparedFile>> records;
    {
        SharePool pool(rsContext, 2);
        EncodedFileLine line(pool);
        for (const wxString& name : names) {
            line.Add(Begin(name, &pool), [&](std::unique_ptr<PreparedFile> record) {
                if (record)
                    records.push_back(std::move(record));
            });
        }
        line.FinishAll();
    }
    ASSERT_EQ(records.size(), names.size());
    SharePool single(rsContext, 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(records[i]->GetFileName(), names[i]);
        const std::unique_ptr<PreparedFile> expected = Prepare(names[i], single);
        ASSERT_TRUE(expected);
        EXPECT_EQ(records[i]->GetShareDigests(), expected->GetShareDigests()) << names[i];
    }
}

TEST_F(EncodedFileLineTest, AShareFileThatCannotBeMadeFailsTheRecord)
{
    // The workers make the share files: with the temporary folder gone
    // they cannot, and the file comes out without a record.
    root.WriteFile("files/a", std::string(100000, 'a'));
    LogCapture log;
    std::filesystem::remove_all(root.Posix("tmp"));
    bool finished = false;
    {
        SharePool pool(rsContext);
        EncodedFileLine line(pool);
        line.Add(Begin(L"C:\\files\\a", &pool), [&](std::unique_ptr<PreparedFile> record) {
            finished = true;
            EXPECT_FALSE(record);
        });
        line.FinishAll();
    }
    EXPECT_TRUE(finished);
    EXPECT_NE(log.Text().find("Failed to create tmp files: C:\\files\\a"), std::string::npos);
}

TEST_F(EncodedFileLineTest, SpareShareFilesHoldWhatNewOnesWould)
{
    // Each file on the spares of the one before: shorter shares, longer,
    // none, held and on disk, one batch of shares or more. Old bytes left
    // past the new end, or written at the old offset, would show.
    const std::pair<const char*, std::size_t> files[] = {
        {"mid", 20000}, {"short", 3000}, {"big", 300000}, {"huge", 1200000}, {"large", 700000}};
    for (const auto& [name, size] : files) {
        const std::vector<unsigned char> content = RandomBytes(size, std::uint32_t(size));
        root.WriteFile(std::string("files/") + name, std::string(content.begin(), content.end()));
    }
    root.WriteFile("files/empty", "");
    SharePool pool(rsContext);
    ASSERT_TRUE(Prepare(L"C:\\files\\mid", pool));
    for (const wchar_t* name : {L"C:\\files\\short", L"C:\\files\\mid", L"C:\\files\\empty",
                                L"C:\\files\\big", L"C:\\files\\short", L"C:\\files\\huge",
                                L"C:\\files\\large", L"C:\\files\\huge", L"C:\\files\\large"}) {
        ASSERT_EQ(pool.Spares()->Count(), 12u);
        const std::unique_ptr<PreparedFile> reused = Prepare(name, pool);
        ASSERT_TRUE(reused);
        EXPECT_EQ(pool.Spares()->Count(), 0u);
        SharePool freshPool(rsContext);
        const std::unique_ptr<PreparedFile> fresh = Prepare(name, freshPool);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(ShareBytes(*reused), ShareBytes(*fresh)) << name;
        EXPECT_EQ(reused->GetShareDigests(), fresh->GetShareDigests()) << name;
    }
    EXPECT_EQ(ShareFilesLeft(), 0);
}

TEST_F(EncodedFileLineTest, SmallFilesAfterABigOneStayInMemory)
{
    // The big file's shares outgrow memory and leave spares on disk; the
    // small file's shares are held all the same, and the spares on disk
    // wait for the next big file.
    root.WriteFile("files/big", std::string(1 << 20, 'b'));
    root.WriteFile("files/small", std::string(1000, 's'));
    const auto heldShares = [](const PreparedFile& record) {
        int held = 0;
        for (HANDLE handle : record.GetShareHandles())
            held += IsPrivateFileHeld(handle) ? 1 : 0;
        return held;
    };
    SharePool pool(rsContext);
    std::unique_ptr<PreparedFile> big = Prepare(L"C:\\files\\big", pool);
    ASSERT_TRUE(big);
    EXPECT_EQ(heldShares(*big), 0);
    big.reset();
    ASSERT_EQ(pool.Spares()->Count(), 12u);
    std::unique_ptr<PreparedFile> small = Prepare(L"C:\\files\\small", pool);
    ASSERT_TRUE(small);
    EXPECT_EQ(heldShares(*small), 12);
    EXPECT_EQ(pool.Spares()->Count(), 12u);
    small.reset();
    ASSERT_EQ(pool.Spares()->Count(), 24u);
    big = Prepare(L"C:\\files\\big", pool);
    ASSERT_TRUE(big);
    EXPECT_EQ(pool.Spares()->Count(), 12u) << "the big file took the spares on disk";
    SharePool freshPool(rsContext);
    const std::unique_ptr<PreparedFile> fresh = Prepare(L"C:\\files\\big", freshPool);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(ShareBytes(*big), ShareBytes(*fresh));
}

TEST_F(EncodedFileLineTest, SparesOnDiskAreCutOnceTheyHoldTheirBudget)
{
    // Twelve shares on disk of 8 MiB each (sparse), let go, taken and
    // written again: as many as the budget takes keep what they hold, the
    // rest keep a page.
    constexpr std::int64_t kSize = 8 << 20;
    const std::size_t uncut =
        std::size_t(ShareFileSpares::kMaxUncutBytes / (kSize - ShareFileSpares::kMaxKeptBytes));
    ASSERT_LT(uncut, std::size_t(kShareStreamShares));
    const wxString base = MakeTempFileName();
    std::array<HANDLE, kShareStreamShares> handles;
    for (int i = 0; i < kShareStreamShares; ++i)
        handles[i] = CreatePrivateFile(wxString::Format("%s.%d", base, i).wc_str());
    ShareFileSpares spares;
    for (int round = 0; round < 2; ++round) {
        for (HANDLE handle : handles) {
            ASSERT_NE(handle, INVALID_HANDLE_VALUE);
            ASSERT_TRUE(SetFilePointerEx(handle, kSize, nullptr, FILE_BEGIN) && SetEndOfFile(handle));
            ASSERT_FALSE(IsPrivateFileHeld(handle));
        }
        spares.Keep(handles);
        std::multiset<std::int64_t> sizes;
        for (HANDLE& handle : handles) {
            const ShareFileSpares::Spare spare = spares.Take(false);
            ASSERT_NE(spare.handle, INVALID_HANDLE_VALUE);
            handle = spare.handle;
            sizes.insert(spare.size);
        }
        // The second round finds the budget taken back with the spares.
        EXPECT_EQ(sizes.count(kSize), uncut) << round;
        EXPECT_EQ(sizes.count(ShareFileSpares::kMaxKeptBytes), kShareStreamShares - uncut) << round;
    }
    for (HANDLE handle : handles)
        CloseHandle(handle);
}

TEST_F(EncodedFileLineTest, ThePoolClosesItsSparesWhenItEnds)
{
    // Records that outlive the pool let their share files go for good.
    root.WriteFile("files/small", std::string(1000, 's'));
    std::shared_ptr<ShareFileSpares> spares;
    std::unique_ptr<PreparedFile> outliving;
    {
        SharePool pool(rsContext);
        spares = pool.Spares();
        ASSERT_TRUE(Prepare(L"C:\\files\\small", pool));
        ASSERT_EQ(spares->Count(), 12u);
        outliving = Prepare(L"C:\\files\\small", pool);
        ASSERT_TRUE(outliving);
        ASSERT_TRUE(Prepare(L"C:\\files\\small", pool));
        ASSERT_EQ(spares->Count(), 12u);
    }
    EXPECT_EQ(spares->Count(), 0u);
    outliving.reset();
    EXPECT_EQ(spares->Count(), 0u);
}

TEST_F(EncodedFileLineTest, ShareFilesThatFailedAreNotKept)
{
    // In a child, as the file-size limit that fails the share writes is
    // the process's.
    root.WriteFile("files/small", std::string(1000, 's'));
    root.WriteFile("files/big", std::string(2 << 20, 'b'));
    const auto failOnSpares = [this] {
        SharePool pool(rsContext);
        const bool made = Prepare(L"C:\\files\\small", pool) != nullptr;
        if (!made || pool.Spares()->Count() != 12)
            std::exit(2);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit low{64 * 1024, limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &low);
        const bool failed = !Prepare(L"C:\\files\\big", pool);
        // The spares that the failing shares took are gone; the rest serve.
        const std::size_t left = pool.Spares()->Count();
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::unique_ptr<PreparedFile> again = Prepare(L"C:\\files\\big", pool);
        SharePool freshPool(rsContext);
        const std::unique_ptr<PreparedFile> fresh = Prepare(L"C:\\files\\big", freshPool);
        const bool same = again && fresh && ShareBytes(*again) == ShareBytes(*fresh);
        std::exit(failed && left < 12 && same ? 0 : 1);
    };
    EXPECT_EXIT(failOnSpares(), testing::ExitedWithCode(0), "");
}

TEST_F(EncodedFileLineTest, AStopInTheMiddleOfAFileLeavesNoShareFileAndNoRecord)
{
    // The second file is a pipe, so the preparation is held in the middle
    // of it until the stop has been asked for.
    root.WriteFile("files/first", std::string(300000, 'a'));
    ASSERT_EQ(mkfifo(root.Posix("files/pipe").c_str(), 0600), 0);
    PreparedFileQueue queue;
    bool pipeBegun = true;
    Worker preparation([&] {
        SharePool pool(rsContext);
        EncodedFileLine line(pool);
        for (const bool pipe : {false, true}) {
            // The pipe as a file listed larger than what the test writes.
            std::unique_ptr<EncodedFile> encoded = pipe ? BeginPipe(root.Posix("files/pipe"), 4 << 20, &pool)
                                                        : Begin(L"C:\\files\\first", &pool);
            if (IsStopRequested()) {
                pipeBegun = encoded != nullptr;
                return; // the line drops what waits in it
            }
            line.Add(std::move(encoded), [&](std::unique_ptr<PreparedFile> record) {
                if (record)
                    queue.Push(std::move(record));
            });
        }
        line.FinishAll();
    });

    const int pipe = open(root.Posix("files/pipe").c_str(), O_WRONLY);
    ASSERT_GE(pipe, 0);
    // Returns once the preparation has read all but what the pipe holds.
    const std::string data(1 << 20, 'p');
    ASSERT_EQ(write(pipe, data.data(), data.size()), ssize_t(data.size()));
    std::thread stopper([&] { preparation.RequestStop(); });
    EXPECT_FALSE(preparation.WaitForStop(120000)) << "the stop was not asked for";
    // Frees a read the stop may be waiting on; the preparation may close
    // the pipe before or in the middle of the write, so a refused or short
    // write is no fault.
    void (*const oldHandler)(int) = signal(SIGPIPE, SIG_IGN);
    const ssize_t written = write(pipe, data.data(), 200000);
    EXPECT_TRUE(written > 0 || (written < 0 && errno == EPIPE)) << written;
    signal(SIGPIPE, oldHandler);
    close(pipe);
    stopper.join();

    EXPECT_FALSE(pipeBegun);
    queue.MarkFinished();
    for (auto batch = queue.PopBatch(); !batch.empty(); batch = queue.PopBatch()) {
        for (const auto& record : batch)
            EXPECT_NE(record->GetFileName(), L"C:\\files\\pipe");
    }
    EXPECT_EQ(ShareFilesLeft(), 0);
}

} // namespace
