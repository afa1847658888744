/*
 * Checks how the runtime picks, creates, names and cleans its temp folder, with real files below a
 * test root that stands for drive C:. Tests build folders by POSIX path and steer the lookup
 * through TEMP, the tempdir option or the current directory; apart from the lookup test, they call
 * InitTempDirectory before asking for names or a clean-up. TEMP and the current directory belong
 * to the whole process, so the fixture saves and restores them around a test. Results are read
 * back from return values, from the disk and from the log text.
 */
#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/temp/temp.h"
#include "tests/runtime/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A machine with its folders and log; the test's TEMP and current directory
// are put back afterwards.
class TempFiles : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        ASSERT_TRUE(OpenLogFile());
        // Copied into a string because the pointer from getenv may go stale once setenv or
        // unsetenv runs. With TEMP unset, savedTemp stays disengaged and TearDown unsets the
        // variable again.
        if (const char* temp = std::getenv("TEMP"))
            savedTemp = temp;
        savedDirectory = std::filesystem::current_path();
        // A TEMP from the surrounding shell would otherwise take part in the lookup and change
        // which folder wins.
        unsetenv("TEMP");
    }

    void TearDown() override
    {
        if (savedTemp)
            setenv("TEMP", savedTemp->c_str(), 1);
        else
            unsetenv("TEMP");
        // Done before the base class takes the machine down, so the process no longer stands in
        // one of the test's folders by then.
        std::filesystem::current_path(savedDirectory);
        CloseLogFile();
        MachineTest::TearDown();
    }

    std::string LogText() const { return root.ReadFile("var/lib/vantor/vantor.log"); }

    // The chmod is needed because create_directories is subject to the umask: with 022, a wanted
    // 0777 would come out as 0755. Missing parents are made too, but only the last folder gets the
    // mode. A failed ASSERT here ends this helper, not the calling test.
    void MakeFolder(const std::string& below, mode_t mode = 0755) const
    {
        std::filesystem::create_directories(root.Posix(below));
        ASSERT_EQ(chmod(root.Posix(below).c_str(), mode), 0);
    }

    // Writes the option as raw registry data, so that the type can be chosen and a text such as
    // %TEMP%\inner is stored unexpanded.
    static void SetTempDir(const wxString& folder, wxRegKey::ValueType type = wxRegKey::Type_String)
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\options");
        ASSERT_TRUE(key.Create());
        // Registry strings hold 16-bit units while wchar_t is wider on this platform, so the text
        // is narrowed one character at a time. That is exact for characters up to U+FFFF, which
        // covers the ASCII paths used here.
        std::u16string text;
        for (const wchar_t c : folder.ToStdWstring())
            text += static_cast<char16_t>(c);
        // The size is in bytes and includes the terminating zero: C:\tmp has 6 characters, so (6 +
        // 1) * 2 = 14 bytes.
        ASSERT_TRUE(key.SetRawValue(L"tempdir", type, text.c_str(), (text.size() + 1) * sizeof(char16_t)));
    }

    // Undoes SetTempDir between table rows. The existence checks let it run when the option was
    // never written.
    static void ClearTempDir()
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\options");
        if (key.Exists() && key.HasValue(L"tempdir")) {
            ASSERT_TRUE(key.DeleteValue(L"tempdir"));
        }
    }

    // Starts with the private folder below C:\tmp.
    void UseTmp()
    {
        MakeFolder("tmp");
        SetTempDir(L"C:\\tmp");
        ASSERT_TRUE(InitTempDirectory());
    }

    static wxString Prefix() { return GetProductPrefixText(); }
    // POSIX path of an entry of the private folder below C:\tmp.
    std::string Private(const wxString& name) const
    {
        return root.Posix("tmp/" + Prefix().ToStdString() + "/" + name.ToStdString());
    }

    std::optional<std::string> savedTemp;
    std::filesystem::path savedDirectory;
};

// The rows fix the order of the search: the option if present, otherwise TEMP, then the Windows
// Temp folder, then the current directory. A candidate that is missing, is the drive root or can
// be changed by others is passed over, and the result ends in one backslash whether or not the
// setting did.
TEST_F(TempFiles, TheFolderIsTheFirstThatExistsAndOthersCannotChange)
{
    MakeFolder("tmp");
    MakeFolder("tmp/inner");
    // Mode 0777 lets other users rename or delete entries, so this folder must be refused. The
    // sticky bit of 01777 limits that to an entry's owner, the folder's owner and root, so the
    // next folder is accepted.
    MakeFolder("open", 0777);
    MakeFolder("sticky", 01777);
    MakeFolder("work");
    const struct {
        const char* temp; // the environment variable; null: unset
        const wchar_t* tempdir; // the option; null: absent
        wxRegKey::ValueType type;
        bool windowsTemp; // whether C:\var\lib\windows\Temp exists
        const wchar_t* folder;
    } cases[] = {
        {nullptr, L"C:\\tmp", wxRegKey::Type_String, true, L"C:\\tmp\\"},
        {nullptr, L"C:\\tmp\\", wxRegKey::Type_String, true, L"C:\\tmp\\"},
        {"C:\\tmp", nullptr, wxRegKey::Type_String, true, L"C:\\tmp\\"},
        {"C:\\missing", nullptr, wxRegKey::Type_String, true, L"C:\\var\\lib\\windows\\Temp\\"},
        // The option replaces the environment even when its folder is missing.
        {"C:\\tmp", L"C:\\missing", wxRegKey::Type_String, true, L"C:\\var\\lib\\windows\\Temp\\"},
        {"C:\\tmp", L"%TEMP%\\inner", wxRegKey::Type_Expand_String, true, L"C:\\tmp\\inner\\"},
        {nullptr, L"C:\\open", wxRegKey::Type_String, true, L"C:\\var\\lib\\windows\\Temp\\"},
        {nullptr, L"C:\\sticky", wxRegKey::Type_String, true, L"C:\\sticky\\"},
        {nullptr, L"C:\\", wxRegKey::Type_String, true, L"C:\\var\\lib\\windows\\Temp\\"},
        {nullptr, L"C:\\tmp\\..", wxRegKey::Type_String, true, L"C:\\var\\lib\\windows\\Temp\\"},
        {nullptr, nullptr, wxRegKey::Type_String, false, L"C:\\work\\"},
    };
    // Only the last row gets as far as the current directory: it has no option, no TEMP and no
    // Windows Temp folder.
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\work"));
    for (const auto& entry : cases) {
        if (entry.temp)
            setenv("TEMP", entry.temp, 1);
        else
            unsetenv("TEMP");
        if (entry.tempdir)
            SetTempDir(entry.tempdir, entry.type);
        else
            ClearTempDir();
        // A Temp folder left by the row before would otherwise answer for a row that wants none.
        std::filesystem::remove_all(root.Posix("var/lib/windows/Temp"));
        if (entry.windowsTemp)
            MakeFolder("var/lib/windows/Temp");
        EXPECT_EQ(LookupTempDirectory(), wxString(entry.folder)) << wxString(entry.tempdir ? entry.tempdir : L"-");
    }
    // Never the root folder, where the service starts.
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
    // The last row's state still holds here, so the current directory is the only candidate, and
    // as the root it yields an empty string.
    EXPECT_EQ(LookupTempDirectory(), wxString());
    EXPECT_NE(LogText().find("Warning: Not using C:\\open for temporary files"), std::string::npos) << LogText();
}

TEST_F(TempFiles, NamesLiveInAPrivateFolder)
{
    UseTmp();
    EXPECT_EQ(GetTempDirectory(), L"C:\\tmp\\" + Prefix() + L"\\");
    struct stat info;
    ASSERT_EQ(lstat(root.Posix("tmp/" + Prefix().ToStdString()).c_str(), &info), 0);
    // The mask keeps the permission, set-id and sticky bits and drops the file type. Exactly 0700
    // means that group and others have no access at all.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    // The number moves on with each call even though no file is made in between, so asking for a
    // name uses it up.
    EXPECT_EQ(MakeTempFileName(), L"C:\\tmp\\" + Prefix() + L"\\" + Prefix() + L"_1");
    EXPECT_EQ(MakeTempFileName(), L"C:\\tmp\\" + Prefix() + L"\\" + Prefix() + L"_2");
}

TEST_F(TempFiles, ANameInUseByAFileIsSkippedAndAFolderIsNot)
{
    UseTmp();
    // The file makes _1 unavailable, so the first call answers _2 although a folder of that name
    // exists. The caller can therefore be given a name at which a file cannot be created.
    std::ofstream(Private(Prefix() + L"_1")) << "left by another process";
    std::filesystem::create_directory(Private(Prefix() + L"_2"));
    EXPECT_EQ(MakeTempFileName(), GetTempDirectory() + Prefix() + L"_2");
    EXPECT_EQ(MakeTempFileName(), GetTempDirectory() + Prefix() + L"_3");
}

TEST_F(TempFiles, APlantedPrivateFolderIsRefused)
{
    MakeFolder("tmp");
    MakeFolder("elsewhere");
    SetTempDir(L"C:\\tmp");
    // The link has the private folder's exact name, so following it would put temp files in a
    // place chosen by whoever made the link. The parent is 0755 here, and the expected outcome is
    // failure; in the sticky folder of the last test a suffixed name is taken instead.
    ASSERT_EQ(symlink(root.Posix("elsewhere").c_str(), root.Posix("tmp/" + Prefix().ToStdString()).c_str()), 0);
    EXPECT_FALSE(InitTempDirectory());
    EXPECT_EQ(GetTempDirectory(), wxString());
    EXPECT_EQ(MakeTempFileName(), wxString()) << "no name outside a private folder";
    // Error 5 is the Windows code for access denied. The searched text stops after the number, so
    // the wording of the system message does not matter.
    EXPECT_NE(LogText().find("Error: Unable to make the private temp folder below C:\\tmp\\ (error 5"),
              std::string::npos)
        << LogText();
    // With no private folder set, cleaning must report an error and not fall back to another
    // folder.
    CleanTempFiles();
    EXPECT_NE(LogText().find("Error: Unable to open temp directory to clean out prepared files"), std::string::npos);
}

TEST_F(TempFiles, CleaningRemovesOurNamesAndNothingElse)
{
    UseTmp();
    const wxString prefix = Prefix();
    const wxString upper = prefix.Upper();
    root.WriteFile("tmp/" + prefix.ToStdString() + "_5", "beside the private folder");
    root.WriteFile("tmp/target.txt", "reached through a link");
    // A name counts as ours when it starts with the prefix and an underscore, in either case and
    // with any ending. The prefix followed directly by 12 lacks the underscore, and x_ before the
    // prefix shows that the match is tied to the start.
    const struct {
        wxString name;
        bool removed;
    } entries[] = {
        {prefix + L"_12", true},
        {prefix + L"_3.part", true},
        {upper + L"_7", true},
        {prefix + L"12", false},
        {L"other_1", false},
        {L"x_" + prefix + L"_1", false},
    };
    for (const auto& entry : entries)
        std::ofstream(Private(entry.name)) << "x";
    std::filesystem::create_directories(Private(prefix + L"_dir") + "/inner");
    ASSERT_EQ(symlink(root.Posix("tmp/target.txt").c_str(), Private(prefix + L"_link").c_str()), 0);

    CleanTempFiles();

    for (const auto& entry : entries)
        EXPECT_EQ(std::filesystem::exists(Private(entry.name)), !entry.removed) << entry.name;
    EXPECT_TRUE(std::filesystem::exists(Private(prefix + L"_dir") + "/inner")) << "folders stay";
    // is_symlink looks at the link itself, whereas exists would follow it. The link has to go
    // while its target, checked next, keeps its content.
    EXPECT_FALSE(std::filesystem::is_symlink(Private(prefix + L"_link")));
    EXPECT_EQ(root.ReadFile("tmp/target.txt"), "reached through a link");
    EXPECT_TRUE(std::filesystem::exists(root.Posix("tmp/" + prefix.ToStdString() + "_5")));
    EXPECT_EQ(LogText().find("Unable to open temp directory"), std::string::npos);
}

TEST_F(TempFiles, CleaningAFolderThatIsGoneIsLogged)
{
    UseTmp();
    std::filesystem::remove_all(root.Posix("tmp/" + Prefix().ToStdString()));
    CleanTempFiles();
    // Error 3 is the Windows code for a path that was not found.
    EXPECT_NE(LogText().find("Error: Unable to open temp directory to clean out prepared files (error 3:"),
              std::string::npos)
        << LogText();
}

TEST_F(TempFiles, ThreadsNeverGetTheSameName)
{
    UseTmp();
    constexpr int threadCount = 8;
    constexpr int namesPerThread = 500;
    // Sized before the threads start, so each one appends to its own inner vector without a lock
    // and MakeTempFileName is the only thing they contend for.
    std::vector<std::vector<wxString>> names(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&names, t] {
            for (int i = 0; i < namesPerThread; ++i)
                names[t].push_back(MakeTempFileName());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<wxString> distinct;
    for (const auto& list : names)
        distinct.insert(list.begin(), list.end());
    // A set drops duplicates, so 8 * 500 = 4000 entries remain only if no name was handed out
    // twice.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(threadCount * namesPerThread));
}

// Two processes whose counters start alike race for the same names; making
// each file with CREATE_NEW and moving on when it exists gives every file
// to one of them.
TEST_F(TempFiles, ProcessesMakingFilesNeverShareOne)
{
    // Has to come before the fork, so that both children inherit the same folder and the same
    // counter.
    UseTmp();
    constexpr int filesPerProcess = 200;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t process = fork();
        if (process == 0) {
            const std::string mark = std::to_string(getpid());
            int made = 0;
            while (made < filesPerProcess) {
                const wxString name = MakeTempFileName();
                const HANDLE file =
                    CreateFileW(name.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file == INVALID_HANDLE_VALUE) {
                    // Losing the race for a name is expected and leads to another try. Any other
                    // error ends the child with status 2, which the parent's check on the exit
                    // status reports.
                    if (GetLastError() != ERROR_FILE_EXISTS)
                        _exit(2);
                    continue;
                }
                DWORD written = 0;
                WriteFile(file, mark.data(), static_cast<DWORD>(mark.size()), &written, nullptr);
                CloseHandle(file);
                ++made;
            }
            _exit(0); // no destructors: the test root belongs to the parent
        }
        children.push_back(process);
    }
    std::map<std::string, int> filesByProcess;
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Starting each child at zero lets the loop below reject a file whose mark is not a
        // child's process id, an empty file included.
        filesByProcess[std::to_string(child)] = 0;
    }
    for (const auto& entry : std::filesystem::directory_iterator(root.Posix("tmp/" + Prefix().ToStdString()))) {
        std::ifstream file(entry.path());
        std::string owner;
        file >> owner;
        ASSERT_EQ(filesByProcess.count(owner), 1u) << entry.path();
        ++filesByProcess[owner];
    }
    // If both children had written to one file, it would be counted for one of them only, and the
    // other would fall short of 200.
    for (const auto& [process, count] : filesByProcess)
        EXPECT_EQ(count, filesPerProcess) << process;
}

// The service started at the file-system root with nothing else to use
// keeps its files below its own Data folder.
TEST_F(TempFiles, WithoutAnyOtherFolderTheDataFolderTakesThem)
{
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
    ASSERT_TRUE(InitTempDirectory());
    EXPECT_EQ(GetTempDirectory(), L"C:\\var\\lib\\vantor\\" + Prefix() + L"\\");
    EXPECT_FALSE(std::filesystem::exists(root.Posix(Prefix().ToStdString())));
}

// In a folder that every user shares, another user who makes the private
// folder's name (or names like it) first takes nothing from the service:
// its folder has a name nobody could foresee, and a later start takes the
// same folder back so that the clean-up reaches what was left in it.
TEST_F(TempFiles, AFolderMadeFirstByAnotherUserInASharedFolderIsNeverUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    MakeFolder("shared", 01777);
    SetTempDir(L"C:\\shared");
    const std::string shared = root.Posix("shared/");
    const std::string prefix = Prefix().ToStdString();
    const pid_t squatter = fork();
    if (squatter == 0) {
        // The group is changed first, because after setuid the process would no longer have the
        // right to do it. The child takes the plain name and two suffixed ones, and exits with 0
        // only if every step worked.
        const bool squatted = setgid(65534) == 0 && setuid(65534) == 0 && mkdir((shared + prefix).c_str(), 0777) == 0 &&
                              mkdir((shared + prefix + "-AAAAAA").c_str(), 0700) == 0 &&
                              symlink("/", (shared + prefix + "-BBBBBB").c_str()) == 0;
        _exit(squatted ? 0 : 1);
    }
    int status = 0;
    // The child must be finished before InitTempDirectory runs, or its names might not be in place
    // yet.
    ASSERT_EQ(waitpid(squatter, &status, 0), squatter);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_TRUE(InitTempDirectory());
    const wxString folder = GetTempDirectory();
    ASSERT_TRUE(folder.StartsWith(L"C:\\shared\\" + Prefix() + L"-")) << folder;
    const std::string name = folder.Mid(10).BeforeLast(L'\\').ToStdString();
    // The 7 extra characters are the dash and a six-character suffix, the same shape as the two
    // names made by the child.
    EXPECT_EQ(name.size(), prefix.size() + 7);
    EXPECT_NE(name, prefix + "-AAAAAA");
    EXPECT_NE(name, prefix + "-BBBBBB");
    struct stat info;
    ASSERT_EQ(lstat((shared + name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    const wxString left = MakeTempFileName();
    std::ofstream(shared + name + "/" + left.AfterLast(L'\\').ToStdString()) << "left by a run that stopped";
    // The second call stands for a restart of the service. It must find the suffixed folder again,
    // or the file just written would never be cleaned up.
    ASSERT_TRUE(InitTempDirectory());
    EXPECT_EQ(GetTempDirectory(), folder) << "a later start takes its folder back";
    CleanTempFiles();
    EXPECT_FALSE(std::filesystem::exists(shared + name + "/" + left.AfterLast(L'\\').ToStdString()));
}

} // namespace
