// Opening files to back them up, as root, in folders that other users
// write: only a plain file is ever opened and read, never what a link
// points at, and no open waits on a pipe; a file swapped for something else
// while it is opened counts as changed. The race runs as a real second
// process of the user nobody.
#include "service/prepare/backup_file_open.h"

#include "platform/base/last_error.h"
#include "tests/support/as_nobody.h"
#include "tests/support/special_files.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadAll(HANDLE file)
{
    std::string contents;
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        contents.append(buffer, read);
    return contents;
}

class BackupFileOpenTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to read what others may not";
        root.WriteFile("secret/key", "root secret");
        ASSERT_EQ(chmod(root.Posix("secret").c_str(), 0700), 0);
        ASSERT_EQ(chmod(root.Posix("secret/key").c_str(), 0600), 0);
        root.WriteFile("home/plain", "mine");
        ASSERT_EQ(chown(root.Posix("home").c_str(), Nobody, Nobody), 0);
    }

    TestRoot root;
};

TEST_F(BackupFileOpenTest, OnlyAPlainFileOpensAndNothingElseHoldsTheOpenUp)
{
    ASSERT_EQ(symlink(root.Posix("secret/key").c_str(), root.Posix("home/link").c_str()), 0);
    const SpecialFiles special(root.Posix("home"));

    BY_HANDLE_FILE_INFORMATION opened{};
    const HANDLE plain = OpenFileForBackup(L"C:\\home\\plain", opened);
    ASSERT_NE(plain, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(plain), "mine");
    EXPECT_EQ(opened.nFileSizeLow, 4u);
    CloseHandle(plain);
    for (const wchar_t* other : {L"C:\\home\\link", L"C:\\home\\pipe", L"C:\\home\\device", L"C:\\home\\socket",
                                 L"C:\\home"}) {
        EXPECT_EQ(OpenFileForBackup(other, opened), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_CHANGED) << wxString(other).utf8_string();
    }
}

TEST_F(BackupFileOpenTest, AFileSwappedForALinkOrAPipeIsNeverReadThrough)
{
    // nobody swaps the name between a file of its own, a link to root's
    // secret and a pipe, as fast as it can, until told to stop.
    const std::string made = root.Posix("home/made");
    const std::string flip = root.Posix("home/flip");
    const std::string secret = root.Posix("secret/key");
    const pid_t swapper = fork();
    if (swapper == 0) {
        if (setgid(Nobody) != 0 || setuid(Nobody) != 0)
            _exit(1);
        for (long round = 0; round < 100000000; ++round) {
            switch (round % 3) {
            case 0: close(open(made.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)); break;
            case 1: symlink(secret.c_str(), made.c_str()); break;
            case 2: mkfifo(made.c_str(), 0666); break;
            }
            rename(made.c_str(), flip.c_str());
        }
        _exit(0);
    }
    ASSERT_GT(swapper, 0);
    struct stat status {};
    for (int waited = 0; waited < 60000 && lstat(flip.c_str(), &status) != 0; ++waited)
        usleep(1000);
    int plain = 0;
    for (int attempt = 0; attempt < 1000000 && plain < 2000; ++attempt) {
        BY_HANDLE_FILE_INFORMATION opened{};
        const HANDLE file = OpenFileForBackup(L"C:\\home\\flip", opened);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        ++plain;
        EXPECT_EQ(ReadAll(file), "") << "read through a link";
        CloseHandle(file);
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_GT(plain, 0) << "the swaps left no plain file to open";
}

} // namespace
