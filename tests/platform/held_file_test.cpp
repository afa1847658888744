/*
 * Tests private files whose bytes are held in memory until they move to disk. One test runs the
 * same steps on a held file, a moved one and an ordinary delete-on-close file, and compares what
 * they show after each step. The others push files past the bound for one file and the budget for
 * all, ask for a descriptor, and make the move itself fail. The tests share the count behind
 * HeldFile::BytesHeld, so each closes its files, and the fixture checks for zero before a test
 * starts.
 */
#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/files/held_file.h"
#include "tests/support/test_root.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What a file shows: the call's result (and error), the pointer, the size
// and every byte.
struct Seen {
    BOOL result;
    // Set to ERROR_SUCCESS whenever the call succeeded, so that a code left behind by a successful
    // call does not count as a difference.
    DWORD error;
    std::int64_t position;
    std::int64_t size;
    std::string bytes;
    // What the step itself handed back: the bytes of a read, or the size that a rewind reported as
    // text. It is empty for the other steps.
    std::string read;
    bool operator==(const Seen&) const = default;
};

// Reads the file from its start to its end, then puts the pointer back, so that looking at the
// bytes between two steps does not change where the next step works. A failed read ends the loop
// just as the end of the file does, and so shows up as missing bytes.
std::string Contents(HANDLE file)
{
    std::int64_t position = 0;
    SetFilePointerEx(file, 0, &position, FILE_CURRENT);
    SetFilePointerEx(file, 0, nullptr, FILE_BEGIN);
    std::string bytes;
    char block[4096];
    DWORD read = 0;
    while (ReadFile(file, block, sizeof block, &read, nullptr) && read > 0)
        bytes.append(block, read);
    SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    return bytes;
}

// Byte i is seed + 7 * i cut to a char, so seed 'm' gives 109, 116, 123 and so on. The pattern
// repeats only after 256 bytes, which makes a block that lands a few bytes off compare unequal.
std::string Fill(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

// Opens the file the others are measured against, through plain CreateFileW. Delete-on-close makes
// it vanish with its handle, which the check for an empty folder at the end of the test relies on.
HANDLE UnnamedFile(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE,
                       nullptr);
}

class HeldFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root.Posix("tmp"));
        // The tests compare exact totals, so bytes still held from an earlier test would make them
        // fail for a reason of their own.
        ASSERT_EQ(HeldFile::BytesHeld(), 0) << "a held file of another test is still open";
    }
    bool TmpIsEmpty() const { return std::filesystem::is_empty(root.Posix("tmp")); }

    TestRoot root;
};

TEST_F(HeldFileTest, BehavesAsAnUnnamedFile)
{
    using Step = std::function<BOOL(HANDLE, std::string&)>;
    const auto write = [](std::string text) {
        // The text is captured by copy because the step runs long after write() has returned. A
        // short write counts as a failure even if WriteFile reports success.
        return Step([text](HANDLE file, std::string&) {
            DWORD written = 0;
            return WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
        });
    };
    const auto seek = [](std::int64_t distance, DWORD method) {
        return Step([=](HANDLE file, std::string&) { return SetFilePointerEx(file, distance, nullptr, method); });
    };
    const auto read = [](DWORD count) {
        return Step([count](HANDLE file, std::string& out) {
            std::string buffer(count, '\0');
            DWORD got = 0;
            const BOOL result = ReadFile(file, buffer.data(), count, &got, nullptr);
            // Only the bytes that arrived are kept, so a read of 100 at the end of the file gives
            // an empty string and not 100 zeros.
            out = buffer.substr(0, got);
            return result;
        });
    };
    const Step cut = [](HANDLE file, std::string&) { return SetEndOfFile(file); };
    const Step rewind = [](HANDLE file, std::string& out) {
        // Starting at -1 keeps a rewind that reports no size from looking like one of an empty
        // file.
        std::int64_t size = -1;
        const BOOL result = RewindPrivateFile(file, &size);
        out = std::to_string(size);
        return result;
    };
    // Each step starts from the state the last one left, so their order matters. After "hello
    // WORLD" (11 bytes) the pointer goes to 21 and "tail" makes the size 25, with ten zero bytes
    // between. Going back 8 gives 17, where a read of 6 returns four zeros and "ta". The seek
    // before the start fails and leaves the pointer at 23, so the next read returns "il". Cutting
    // at 5 and then at 9 leaves "hello" and four zeros.
    const std::pair<const char*, Step> steps[] = {
        {"write", write("hello world")},
        {"overwrite in the middle", seek(6, FILE_BEGIN)},
        {"", write("WORLD")},
        {"seek past the end", seek(10, FILE_END)},
        {"write after a gap", write("tail")},
        {"seek back from the pointer", seek(-8, FILE_CURRENT)},
        {"read into the gap", read(6)},
        {"seek before the start", seek(-1, FILE_BEGIN)},
        {"read to the end", read(100)},
        {"read at the end", read(100)},
        {"cut in the middle", seek(5, FILE_BEGIN)},
        {"", cut},
        {"extend by cutting further out", seek(9, FILE_BEGIN)},
        {"", cut},
        {"rewind", rewind},
        {"overwrite the start", write("ab")},
        {"cut there", cut},
        {"write much", write(Fill(3000, 'm'))},
        {"cut to nothing", seek(0, FILE_BEGIN)},
        {"", cut},
        {"write again", write("again")},
        {"flush", [](HANDLE file, std::string&) { return FlushFileBuffers(file); }},
    };
    // Held, moved to disk (which keeps its pointer and size itself) and
    // an unnamed file of the file system's own.
    HANDLE held = CreatePrivateFile(L"C:\\tmp\\held.0");
    HANDLE moved = CreatePrivateFile(L"C:\\tmp\\moved.0");
    HANDLE real = UnnamedFile(L"C:\\tmp\\real.0");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_NE(real, INVALID_HANDLE_VALUE);
    // One byte more than the bound forces the move to disk, and cutting back to nothing gives all
    // three files the same empty start. The check that the file is no longer held makes sure the
    // second column does not merely repeat the first.
    const std::string past = Fill(HeldFile::kMaxBytes + 1, 'p');
    ASSERT_TRUE(WriteFile(moved, past.data(), DWORD(past.size()), nullptr, nullptr));
    ASSERT_TRUE(SetFilePointerEx(moved, 0, nullptr, FILE_BEGIN) && SetEndOfFile(moved));
    ASSERT_FALSE(IsPrivateFileHeld(moved));
    const HANDLE files[] = {held, moved, real};
    for (const auto& [name, step] : steps) {
        Seen seen[3];
        for (int i = 0; i < 3; ++i) {
            SetLastError(ERROR_SUCCESS);
            seen[i].result = step(files[i], seen[i].read);
            // The error has to be read before the calls below, which may set one of their own.
            seen[i].error = seen[i].result ? ERROR_SUCCESS : GetLastError();
            SetFilePointerEx(files[i], 0, &seen[i].position, FILE_CURRENT);
            GetFileSizeEx(files[i], &seen[i].size);
            seen[i].bytes = Contents(files[i]);
        }
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(seen[i] == seen[2]) << name << ": " << (i == 0 ? "held" : "moved") << " \"" << seen[i].bytes
                                            << "\" at " << seen[i].position << ", real \"" << seen[2].bytes << "\" at "
                                            << seen[2].position;
    }
    // The first file must still be in memory after all the steps; otherwise the comparison would
    // not have covered a held file to its end.
    EXPECT_GT(HeldFile::BytesHeld(), 0);
    FILETIME created{}, written{};
    ASSERT_TRUE(GetFileTime(held, &created, nullptr, &written));
    EXPECT_NE(FileTimeToUInt64(written), 0u);
    EXPECT_LE(FileTimeToUInt64(created), FileTimeToUInt64(written));
    CloseHandle(held);
    CloseHandle(moved);
    CloseHandle(real);
    EXPECT_EQ(HeldFile::BytesHeld(), 0);
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(HeldFileTest, MovesToDiskPastItsBoundOrForItsDescriptor)
{
    const std::string bytes = Fill(HeldFile::kMaxBytes + 1, 'b');
    HANDLE grown = CreatePrivateFile(L"C:\\tmp\\grown.0");
    HANDLE asked = CreatePrivateFile(L"C:\\tmp\\asked.0");
    // Exactly kMaxBytes still fits, so the file stays held until the single byte written further
    // down.
    ASSERT_TRUE(WriteFile(grown, bytes.data(), DWORD(HeldFile::kMaxBytes), nullptr, nullptr));
    ASSERT_TRUE(WriteFile(asked, "asked", 5, nullptr, nullptr));
    // Position 2 is neither the start nor the end of the five bytes, so the lseek below can tell a
    // pointer that was carried over from one that was reset.
    ASSERT_TRUE(SetFilePointerEx(asked, 2, nullptr, FILE_BEGIN));
    EXPECT_GE(HeldFile::BytesHeld(), HeldFile::kMaxBytes);

    // One byte past the bound moves the file; the write goes on there.
    ASSERT_TRUE(WriteFile(grown, bytes.data() + HeldFile::kMaxBytes, 1, nullptr, nullptr));
    EXPECT_LT(HeldFile::BytesHeld(), HeldFile::kMaxBytes);
    EXPECT_EQ(Contents(grown), bytes);

    // A call that needs the descriptor moves the file with its pointer.
    const int descriptor = GetHandleDescriptor(asked);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(HeldFile::BytesHeld(), 0);
    struct stat info;
    ASSERT_EQ(fstat(descriptor, &info), 0);
    EXPECT_EQ(info.st_size, 5);
    EXPECT_EQ(lseek(descriptor, 0, SEEK_CUR), 2);
    EXPECT_TRUE(LockFile(asked, 0, 0, 5, 0));
    HANDLE duplicate = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(DuplicateHandle(nullptr, grown, nullptr, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(Contents(duplicate), bytes);
    std::int64_t size = 0;
    EXPECT_TRUE(RewindPrivateFile(grown, &size)) << "an unnamed file on disk is still a spare";
    EXPECT_EQ(size, std::int64_t(bytes.size()));
    for (HANDLE file : {duplicate, grown, asked})
        CloseHandle(file);
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(HeldFileTest, TheBudgetCapsWhatAllHeldFilesTake)
{
    const std::string full = Fill(HeldFile::kMaxBytes, 'f');
    std::vector<HANDLE> files;
    // Fills the budget with files of the largest size that stays held. The exact total below also
    // requires kBudget to be a multiple of kMaxBytes.
    for (std::int64_t i = 0; i < HeldFile::kBudget / HeldFile::kMaxBytes; ++i) {
        files.push_back(CreatePrivateFile(L"C:\\tmp\\full"));
        ASSERT_TRUE(WriteFile(files.back(), full.data(), DWORD(full.size()), nullptr, nullptr));
    }
    EXPECT_EQ(HeldFile::BytesHeld(), HeldFile::kBudget);

    // Past the budget a file goes to disk, whole.
    HANDLE over = CreatePrivateFile(L"C:\\tmp\\over");
    // Four bytes are within the bound for one file, so only the shared budget can send this one to
    // disk.
    ASSERT_TRUE(WriteFile(over, "over", 4, nullptr, nullptr));
    EXPECT_EQ(HeldFile::BytesHeld(), HeldFile::kBudget);
    EXPECT_EQ(Contents(over), "over");

    // Closing a held file gives its bytes back to the next.
    CloseHandle(files.back());
    // The closed handle leaves the list, so the loop at the end does not close it a second time.
    files.pop_back();
    EXPECT_EQ(HeldFile::BytesHeld(), HeldFile::kBudget - HeldFile::kMaxBytes);
    HANDLE next = CreatePrivateFile(L"C:\\tmp\\next");
    ASSERT_TRUE(WriteFile(next, "next", 4, nullptr, nullptr));
    EXPECT_GT(HeldFile::BytesHeld(), HeldFile::kBudget - HeldFile::kMaxBytes);
    EXPECT_EQ(Contents(next), "next");

    files.push_back(over);
    files.push_back(next);
    for (HANDLE file : files)
        CloseHandle(file);
    EXPECT_EQ(HeldFile::BytesHeld(), 0);
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(HeldFileTest, AMoveThatFailsFailsTheWriteAndKeepsTheBytes)
{
    const std::string big = Fill(HeldFile::kMaxBytes, 'g');
    // Each writes "kept" held, then something that moves the file, which
    // the fault fails.
    const auto keepsItsBytes = [&](DWORD expectedError, const std::function<void()>& fault) {
        // The file is created and gets its first bytes before the fault strikes, so the fault hits
        // only the move. The second write has kMaxBytes bytes, which together with the four
        // already held goes past the bound.
        HANDLE file = CreatePrivateFile(L"C:\\tmp\\share.0");
        const bool held = file != INVALID_HANDLE_VALUE && WriteFile(file, "kept", 4, nullptr, nullptr);
        fault();
        // The odd start value shows that the failed write itself set the count to zero.
        DWORD written = 99;
        const bool failed = held && !WriteFile(file, big.data(), DWORD(big.size()), &written, nullptr) &&
                            GetLastError() == expectedError && written == 0;
        // Asking for the descriptor is a second way to force the move. It must fail too, and the
        // bytes must still be there after both attempts.
        const bool kept = failed && Contents(file) == "kept" && GetHandleDescriptor(file) < 0 && Contents(file) == "kept";
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return kept;
    };

    // The folder vanished.
    EXPECT_TRUE(keepsItsBytes(ERROR_PATH_NOT_FOUND, [&] { std::filesystem::remove_all(root.Posix("tmp")); }));

    // A folder that cannot take files fails the creation already.
    EXPECT_EQ(CreatePrivateFile(L"C:\\tmp\\share.0"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    std::filesystem::create_directories(root.Posix("tmp"));

    // The file-size limit, the process's, so in a child.
    const auto overTheLimit = [&] {
        // By default SIGXFSZ ends the process when a write goes over the limit. Ignored, it lets
        // the write fail with an error that can be checked.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Two bytes are fewer than the four already held, so even copying those to disk cannot
        // finish.
        const rlimit low{2, limit.rlim_max};
        const bool kept = keepsItsBytes(ERROR_FILE_TOO_LARGE, [&] { setrlimit(RLIMIT_FSIZE, &low); });
        // The exit code carries the result to the parent process. An empty folder is required as
        // well, so a move that broke off must not leave a file behind.
        std::exit(kept && std::filesystem::is_empty(root.Posix("tmp")) ? 0 : 1);
    };
    EXPECT_EXIT(overTheLimit(), testing::ExitedWithCode(0), "");
}

} // namespace
