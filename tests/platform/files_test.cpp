/*
 * Drives the Windows-style file calls against real files below a test root and compares results,
 * error codes and the bytes left on disk. Most cases open files through Open, which shares reading
 * and writing; the private-file cases call CreateFileW or CreatePrivateFile themselves because
 * sharing decides whether a file gets a name. Error codes live in one last-error value, so
 * GetLastError is read right after the call it belongs to. Later cases cover locks, writes from
 * several threads, and files that must vanish when closed or when their process is killed.
 */
#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "tests/support/as_nobody.h"
#include "tests/support/test_root.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

HANDLE Open(const wchar_t* path, DWORD access, DWORD disposition, DWORD flags = 0)
{
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, flags, nullptr);
}

TEST(Files, DispositionsBehaveAsOnWindows)
{
    TestRoot root;
    HANDLE created = Open(L"C:\\a.txt", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(created, "hello", 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    CloseHandle(created);

    EXPECT_EQ(Open(L"C:\\a.txt", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // The two failures differ: with the folder present only the file is missing, while a missing
    // folder makes the path itself wrong.
    EXPECT_EQ(Open(L"C:\\missing.txt", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(L"C:\\nofolder\\x.txt", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    HANDLE existing = Open(L"C:\\a.txt", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(existing, INVALID_HANDLE_VALUE);
    // OPEN_ALWAYS succeeds here and still sets an error code, which is how a caller learns that
    // the file was there before. It has to be read before another call can replace it.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    char buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(existing, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "hello");
    std::int64_t position = 0;
    ASSERT_TRUE(SetFilePointerEx(existing, 2, &position, FILE_BEGIN));
    // SetEndOfFile cuts at the file pointer, so moving it to 2 first turns the 5 bytes of "hello"
    // into 2.
    ASSERT_TRUE(SetEndOfFile(existing));
    std::int64_t size = 0;
    ASSERT_TRUE(GetFileSizeEx(existing, &size));
    EXPECT_EQ(size, 2);
    CloseHandle(existing);
}

// What is read must be a file, or a folder opened with backup semantics;
// a pipe is refused without waiting for a writer.
TEST(Files, ReadsOpenFilesAndFoldersOnlyAsAsked)
{
    TestRoot root;
    root.WriteFile("folder/inside.txt", "x");
    // Opening a pipe to read normally blocks until a writer appears. None ever does here, so a
    // plain open would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(root.Posix("pipe").c_str(), 0600), 0);
    // The folder appears with and without backup semantics, showing that the flag alone makes the
    // difference; for the pipe it changes nothing.
    const struct {
        const wchar_t* path;
        DWORD flags;
        bool opens;
    } cases[] = {
        {L"C:\\folder\\inside.txt", 0, true},
        {L"C:\\folder", 0, false},
        {L"C:\\folder", FILE_FLAG_BACKUP_SEMANTICS, true},
        {L"C:\\pipe", 0, false},
        {L"C:\\pipe", FILE_FLAG_BACKUP_SEMANTICS, false},
    };
    for (const auto& entry : cases) {
        const HANDLE handle = Open(entry.path, GENERIC_READ, OPEN_EXISTING, entry.flags);
        EXPECT_EQ(handle != INVALID_HANDLE_VALUE, entry.opens) << entry.path << " " << entry.flags;
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        else
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << entry.path << " " << entry.flags;
    }
}

// A user opens to read only what the modes let them: the open alone
// refuses what the look before it used to.
TEST(Files, AUserReadsOnlyWhatTheModesAllow)
{
    TestRoot root;
    root.WriteFile("shared.txt", "x");
    root.WriteFile("private.txt", "x");
    ASSERT_EQ(mkdir(root.Posix("closed").c_str(), 0700), 0);
    root.WriteFile("closed/inside.txt", "x");
    // The modes are set outright, so that the umask in force when the files were written can't
    // change the outcome.
    chmod(root.Posix("shared.txt").c_str(), 0644);
    chmod(root.Posix("private.txt").c_str(), 0600);
    // Permission bits don't hold root back, so the opens have to run as another user for the modes
    // to matter.
    AsNobody({}, [] {
        // The last file is out of reach because of its folder's 0700, whatever its own mode says.
        // It gives the same error as a file closed by its own mode.
        const struct {
            const wchar_t* path;
            bool opens;
        } cases[] = {
            {L"C:\\shared.txt", true},
            {L"C:\\private.txt", false},
            {L"C:\\closed\\inside.txt", false},
        };
        for (const auto& entry : cases) {
            const HANDLE handle = Open(entry.path, GENERIC_READ, OPEN_EXISTING);
            EXPECT_EQ(handle != INVALID_HANDLE_VALUE, entry.opens) << entry.path;
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
            else
                EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << entry.path;
        }
    });
}

TEST(Files, CreatesNeverFollowALink)
{
    TestRoot root;
    root.WriteFile("target.txt", "keep");
    ASSERT_EQ(symlink((root.Path() + "/target.txt").c_str(), root.Posix("link.txt").c_str()), 0);
    // Following the link, CREATE_ALWAYS would empty the target and OPEN_ALWAYS would open it for
    // writing. The target's content is compared afterwards because a refused open could still have
    // cut it.
    for (DWORD disposition : {CREATE_ALWAYS, OPEN_ALWAYS}) {
        EXPECT_EQ(Open(L"C:\\link.txt", GENERIC_WRITE, disposition), INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(root.ReadFile("target.txt"), "keep");

    // Opening the link itself never reaches the folder it names.
    root.WriteFile("folder/inside.txt", "");
    ASSERT_EQ(symlink((root.Path() + "/folder").c_str(), root.Posix("folder-link").c_str()), 0);
    const DWORD noLink = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    EXPECT_EQ(Open(L"C:\\folder-link", 0, OPEN_EXISTING, noLink), INVALID_HANDLE_VALUE);
    // The same flags on the real folder succeed, which shows that the refusal above comes from the
    // link and not from the flags.
    HANDLE folder = Open(L"C:\\folder", 0, OPEN_EXISTING, noLink);
    EXPECT_NE(folder, INVALID_HANDLE_VALUE);
    CloseHandle(folder);
}

// A plain file reports at least the archive bit, and a link to a folder reports the folder's bit
// together with its own. A missing file gives INVALID_FILE_ATTRIBUTES, which callers must test
// before looking at single bits.
TEST(Files, AttributesAreNeverZero)
{
    TestRoot root;
    root.WriteFile("plain.txt", "x");
    root.WriteFile(".hidden", "x");
    root.WriteFile("locked.txt", "x");
    chmod(root.Posix("locked.txt").c_str(), 0444);
    mkdir(root.Posix("folder").c_str(), 0755);
    symlink(root.Posix("folder").c_str(), root.Posix("folderlink").c_str());
    const struct {
        const wchar_t* path;
        DWORD attributes;
    } cases[] = {
        {L"C:\\plain.txt", FILE_ATTRIBUTE_ARCHIVE},
        {L"C:\\.hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {L"C:\\folder", FILE_ATTRIBUTE_DIRECTORY},
        {L"C:\\folderlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(GetFileAttributesW(entry.path), entry.attributes);
    // root may write anything, yet the missing write bit still reads as read-only
    EXPECT_EQ(GetFileAttributesW(L"C:\\locked.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(L"C:\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, WildcardsFollowWindowsRules)
{
    // The rules differ from a shell's: case is ignored, "*.*" also matches a name without a dot,
    // and "*." matches only names without an extension. The text before the star still has to be
    // there in full, and "?" stands for one character here, so "ab.txt" fails.
    const struct {
        const wchar_t* name;
        const wchar_t* pattern;
        bool matches;
    } cases[] = {
        {L"oem2.dll", L"oem*.dll", true},   {L"OEM.DLL", L"oem*.dll", true},  {L"oem.dll.bak", L"oem*.dll", false},
        {L"README", L"*.*", true},          {L"README", L"*.", true},         {L"a.txt", L"*.", false},
        {L"vantor_12", L"vantor_*.*", true}, {L"vantor", L"vantor_*.*", false},
        {L"a.txt", L"?.txt", true},         {L"ab.txt", L"?.txt", false},     {L"x", L"*", true},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(MatchesWildcard(entry.name, entry.pattern), entry.matches) << entry.name << " " << entry.pattern;
}

TEST(Files, FindListsMatchingEntries)
{
    TestRoot root;
    root.WriteFile("dir/oem.dll", "1");
    root.WriteFile("dir/oem2.dll", "22");
    root.WriteFile("dir/other.txt", "3");
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(L"C:\\dir\\oem*.dll", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::set<std::wstring> names;
    // FindFirstFileW already delivers the first match, so it is stored before the next one is
    // asked for; a plain while loop would lose it.
    do
        names.insert(data.cFileName);
    while (FindNextFileW(search, &data));
    // Tells the normal end of a listing from a failure in the middle, and is read before FindClose
    // can change it.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(search);
    // Compared as a set, because a folder's entries come in no fixed order.
    EXPECT_EQ(names, (std::set<std::wstring>{L"oem.dll", L"oem2.dll"}));
    // The folder exists but nothing in it matches: the search fails at once with "file not found"
    // instead of returning an empty listing.
    EXPECT_EQ(FindFirstFileW(L"C:\\dir\\*.exe", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, MoveNeverReplacesUnlessAsked)
{
    TestRoot root;
    root.WriteFile("a", "A");
    root.WriteFile("b", "B");
    EXPECT_FALSE(MoveFileExW(L"C:\\a", L"C:\\b", 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The error alone wouldn't show that the refused move left the target's bytes alone.
    EXPECT_EQ(root.ReadFile("b"), "B");
    EXPECT_TRUE(MoveFileExW(L"C:\\a", L"C:\\b", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(root.ReadFile("b"), "A");
    // x and y don't exist either, so the call has to make the whole chain and not just the last
    // folder.
    EXPECT_TRUE(CreateDirectoryTree(L"C:\\x\\y\\z"));
    EXPECT_EQ(GetFileAttributesW(L"C:\\x\\y\\z"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(DeleteFileW(L"C:\\b"));
    EXPECT_FALSE(DeleteFileW(L"C:\\b"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Both handles belong to one process. Classic POSIX record locks are held per process and would
// never conflict here, so the locks have to belong to the open file instead.
TEST(Files, ByteRangeLocksConflictBetweenHandles)
{
    TestRoot root;
    HANDLE first = Open(L"C:\\locked", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    HANDLE second = Open(L"C:\\locked", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    // Offset and length are each passed as a low and a high half: from 0, with all 64 length bits
    // set, the lock covers any range, including bytes 100 to 109 of a file that is still empty.
    ASSERT_TRUE(LockFile(first, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_FALSE(LockFile(second, 100, 0, 10, 0));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    // The unlock names exactly the range that was locked; after it the request refused before goes
    // through.
    ASSERT_TRUE(UnlockFile(first, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_TRUE(LockFile(second, 100, 0, 10, 0));
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Files, AppendOnlyHandlesWriteAtTheEnd)
{
    TestRoot root;
    root.WriteFile("log", "one\n");
    HANDLE appender = Open(L"C:\\log", FILE_APPEND_DATA, OPEN_ALWAYS);
    // Moving the pointer succeeds but has no effect on where an append-only handle writes. An
    // ordinary handle would now overwrite "one\n".
    ASSERT_TRUE(SetFilePointerEx(appender, 0, nullptr, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(appender, "two\n", 4, nullptr, nullptr));
    CloseHandle(appender);
    EXPECT_EQ(root.ReadFile("log"), "one\ntwo\n");
}

// The restore writes a large file's parts from several threads at once.
TEST(Files, WritesAtAnOffsetLeaveThePointerAlone)
{
    TestRoot root;
    HANDLE file = Open(L"C:\\parts.bin", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteFile(file, "head", 4, nullptr, nullptr));
    const std::string parts[] = {"0123456789", "abcdefghij", "KLMNOPQRST"};
    std::vector<std::thread> writers;
    for (std::size_t index = 0; index < std::size(parts); ++index) {
        // The loop changes index while the threads run, so each takes its own copy. The file and
        // the parts are shared by reference and outlive the threads, which are joined below.
        writers.emplace_back([&, index] {
            OVERLAPPED at{};
            // The parts follow the 4-byte head without gaps or overlaps, at offsets 4, 14 and 24,
            // so the order in which the threads run doesn't matter.
            at.Offset = DWORD(4 + index * 10);
            DWORD written = 0;
            EXPECT_TRUE(WriteFile(file, parts[index].data(), 10, &written, &at));
            EXPECT_EQ(written, 10u);
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    std::int64_t position = -1;
    // Moving by 0 from the current place reads the pointer without changing it. It is still 4,
    // just behind "head", although 30 more bytes were written.
    ASSERT_TRUE(SetFilePointerEx(file, 0, &position, FILE_CURRENT));
    EXPECT_EQ(position, 4);
    CloseHandle(file);
    EXPECT_EQ(root.ReadFile("parts.bin"), "head0123456789abcdefghijKLMNOPQRST");
}

TEST(Files, DeleteOnCloseRemovesTheFile)
{
    TestRoot root;
    HANDLE temporary = Open(L"C:\\tmp.bin", GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(temporary, INVALID_HANDLE_VALUE);
    // Opened with sharing, the file keeps a visible name until the handle is closed.
    EXPECT_NE(GetFileAttributesW(L"C:\\tmp.bin"), INVALID_FILE_ATTRIBUTES);
    CloseHandle(temporary);
    EXPECT_EQ(GetFileAttributesW(L"C:\\tmp.bin"), INVALID_FILE_ATTRIBUTES);
}

// What the encoders' share files rely on: a delete-on-close file no one may
// share holds its bytes and leaves nothing behind, even when its process
// is killed.
TEST(Files, PrivateDeleteOnCloseFileLeavesNothingWhenKilled)
{
    TestRoot root;
    std::filesystem::create_directories(root.Posix("tmp"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Sharing nothing and deleting on close is the combination under test: the file must not
        // depend on the process being around to remove it.
        HANDLE share = CreateFileW(L"C:\\tmp\\share.0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        char back[5] = {};
        DWORD read = 0;
        // The chain stops at the first call that fails, so held is true only if the bytes were
        // written and read back.
        const bool held = share != INVALID_HANDLE_VALUE && WriteFile(share, "bytes", 5, nullptr, nullptr) &&
                          SetFilePointerEx(share, 0, nullptr, FILE_BEGIN) && ReadFile(share, back, 5, &read, nullptr) &&
                          std::string(back, read) == "bytes";
        // SIGKILL can't be caught, so no destructor or exit handler gets to tidy up. It is also
        // the child's signal for success: any failure leads to the ordinary exit below.
        if (held)
            kill(getpid(), SIGKILL);
        // _exit skips exit handlers and destructors, so the child doesn't take down the test root
        // it inherited from the parent.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Without this, a child that never managed to create its file would leave an empty folder too
    // and the test would pass for nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not use its file";
    EXPECT_TRUE(std::filesystem::is_empty(root.Posix("tmp")));
}

TEST(Files, PrivateDeleteOnCloseFileReplacesAnExistingName)
{
    TestRoot root;
    root.WriteFile("taken", "old bytes");
    HANDLE file = CreateFileW(L"C:\\taken", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS succeeds but still reports that something had the name before.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // The old bytes are gone from the name while the handle is still open, not only once it is
    // closed.
    EXPECT_EQ(root.ReadFile("taken"), "");
    CloseHandle(file);
    EXPECT_EQ(GetFileAttributesW(L"C:\\taken"), INVALID_FILE_ATTRIBUTES);
}

// The share files' form: the reserved name is not looked at, so whatever
// it names is left alone, and the file leaves nothing behind.
TEST(Files, PrivateFileLeavesItsNameAlone)
{
    TestRoot root;
    std::filesystem::create_directories(root.Posix("tmp"));
    root.WriteFile("tmp/reserved.0", "old bytes");
    HANDLE file = CreatePrivateFile(L"C:\\tmp\\reserved.0");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char back[5] = {};
    DWORD read = 0;
    ASSERT_TRUE(WriteFile(file, "bytes", 5, nullptr, nullptr));
    ASSERT_TRUE(SetFilePointerEx(file, 0, nullptr, FILE_BEGIN));
    ASSERT_TRUE(ReadFile(file, back, 5, &read, nullptr));
    EXPECT_EQ(std::string(back, read), "bytes");
    CloseHandle(file);
    // Neither creating nor closing the file may touch the reserved name; the single entry counted
    // below is that old file, so the private one added none.
    EXPECT_EQ(root.ReadFile("tmp/reserved.0"), "old bytes");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.Posix("tmp")), {}), 1);
}

// A spare share file: rewound when it has no name, to be overwritten and
// cut; a named one (as on a file system without unnamed files) is left as
// it is.
TEST(Files, OnlyAnUnnamedPrivateFileIsRewound)
{
    TestRoot root;
    std::filesystem::create_directories(root.Posix("tmp"));
    HANDLE unnamed = CreatePrivateFile(L"C:\\tmp\\reserved.0");
    // Shared, so that it gets a name.
    HANDLE named = CreateFileW(L"C:\\tmp\\named.0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(unnamed, INVALID_HANDLE_VALUE);
    ASSERT_NE(named, INVALID_HANDLE_VALUE);
    for (HANDLE file : {unnamed, named})
        ASSERT_TRUE(WriteFile(file, "old bytes", 9, nullptr, nullptr));

    std::int64_t size = 0;
    // Rewinding reports the old size, 9, and moves the pointer to the start, but doesn't remove
    // the old bytes.
    ASSERT_TRUE(RewindPrivateFile(unnamed, &size));
    EXPECT_EQ(size, 9);
    ASSERT_TRUE(WriteFile(unnamed, "new", 3, nullptr, nullptr));
    // Cuts the file behind the new bytes. Without it the tail of the old content would remain and
    // the file would read "new bytes".
    ASSERT_TRUE(SetEndOfFile(unnamed));
    char back[9] = {};
    DWORD read = 0;
    ASSERT_TRUE(SetFilePointerEx(unnamed, 0, nullptr, FILE_BEGIN));
    // Asks for all 9 bytes, so leftovers would show up; only 3 may come back.
    ASSERT_TRUE(ReadFile(unnamed, back, sizeof back, &read, nullptr));
    EXPECT_EQ(std::string(back, read), "new");

    // A refused rewind must leave the named file's content whole. The name itself goes only when
    // the handle is closed, which the empty folder at the end confirms.
    EXPECT_FALSE(RewindPrivateFile(named, &size));
    EXPECT_EQ(root.ReadFile("tmp/named.0"), "old bytes");
    CloseHandle(unnamed);
    CloseHandle(named);
    EXPECT_TRUE(std::filesystem::is_empty(root.Posix("tmp")));
}

} // namespace
