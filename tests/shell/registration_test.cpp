/*
 * Runs the file manager program as a child process on a test root and checks what registering,
 * loading and using the shell extension leave behind. The fixture prepares accounts, system keys
 * and the data folder; a test then typically registers the extension, fills the manifest with SQL
 * and starts the program again with a command. Results are read from the captured output, the
 * registry and the files below the root. Tests that write the machine's keys or change to another
 * user skip themselves unless they run as root.
 */
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/environment/system_keys.h"
#include "platform/environment/user_accounts.h"
#include "platform/identity/identity.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/user_hive.h"
#include "runtime/branding/branding_library.h"
#include "runtime/settings/option_keys.h"
#include "stores/manifest/manifest_files.h"
#include "stores/state/state_database.h"
#include "tests/shell/namespace_fixture.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/programs.h"
#include "tests/support/test_sources.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The stand-in branding module's class ids.
const wxString ShellExt = "{6dfd7095-522a-4240-9ec1-7371ed68b12d}";
const wxString Overlay3 = "{137f86da-4221-4cdb-bc64-85eb31f56488}";
const wxString NamespaceFolder = "{06bb419f-1fb6-48fe-b1bc-57e9fffd8b74}";
const wxString Label = "vantor Online Backup";
const wxString UserNameSpace =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\" + NamespaceFolder;
const wxString Approved = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

// exitCode is -1 when no pipe could be opened or the program did not end by itself, for example on
// a signal.
struct ExplorerRun {
    int exitCode;
    std::string output;
};

// Runs a program with its standard output captured.
ExplorerRun RunCaptured(const std::string& program, const std::string& arguments)
{
    ExplorerRun run{-1, ""};
    // The shell runs this line, so callers quote arguments that hold backslashes or spaces. Error
    // output is dropped and stays out of the compared text.
    FILE* pipe = popen(("'" + program + "' " + arguments + " 2>/dev/null").c_str(), "r");
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    // pclose waits for the program, so its changes are done when the caller looks. Without a pipe
    // the status is -1, which is no normal exit.
    const int status = pipe ? pclose(pipe) : -1;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

wxString Value(const wxString& key, const wxString& name = "")
{
    wxString value;
    return wxRegKey(key).QueryValue(name, value) ? value : wxString("<none>");
}

bool KeyExists(const wxString& key)
{
    return wxRegKey(key).Exists();
}

// GoogleTest makes a new fixture for each test, so each has its own root and starts unregistered.
class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string path = root.Path();
        root.WriteFile("root/.keep", "");
        root.WriteFile("home/ann/.keep", "");
        // The source is asked after SetUp has returned, so the lambda holds its own copy of the
        // path.
        SetUserAccountSource([path] {
            return std::vector<UserAccount>{{"root", 0, 0, path + "/root"}, {"ann", 1000, 1000, path + "/home/ann"}};
        });
        ASSERT_TRUE(WriteSystemKeys(L"C:\\tmp"));
        wxRegKey settings("HKLM\\Software\\vantor");
        // This is the folder root.Posix("data"), where the tests write manifest.dat and look for
        // the junction.
        ASSERT_TRUE(settings.Create() && settings.SetValue("DataPath", "C:\\data"));
        std::filesystem::create_directories(root.Posix("data"));
    }
    void TearDown() override
    {
        // The account source is not part of the fixture, so it is emptied here; a later test would
        // otherwise get accounts of this root.
        SetUserAccountSource({});
        // Set by one test alone, but removed here because a failed assertion can end that test
        // early.
        unsetenv("TEMP");
    }

    // The program inherits the environment, so a setenv in a test reaches it.
    ExplorerRun Explorer(const std::string& arguments) { return RunCaptured(ProgramPath("vantorexplorer"), arguments); }

    // A user's hive is named by the SID, not by the account. The result is empty when ann has no
    // profile; joined to a key path it would name no hive, so the caller checks it first.
    std::string AnnHive()
    {
        for (const UserProfile& profile : ListUserProfiles()) {
            if (profile.account.name == "ann")
                return wxString(profile.sid).ToStdString();
        }
        return {};
    }

    // Every key folder and value file of the machine's registry with its
    // bytes: what a registration writes there.
    std::map<std::string, std::string> MachineRegistry()
    {
        // A folder is entered with empty bytes, so even a key without values counts when two
        // states are compared.
        std::map<std::string, std::string> entries;
        const std::filesystem::path machine = root.Posix("var/lib/windows/registry/machine");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(machine)) {
            std::string bytes;
            if (entry.is_regular_file()) {
                std::ifstream file(entry.path(), std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            }
            entries[entry.path().lexically_relative(machine).string()] = bytes;
        }
        return entries;
    }

    // The file manager as nobody, from a folder nobody may read.
    ExplorerRun ExplorerAsNobody(const std::string& arguments)
    {
        const std::string folder = root.Posix("hosts");
        if (!std::filesystem::exists(folder))
            CopyProgramsForAnotherUser(folder, FileManagerFiles);
        // setpriv drops root's user, group and additional groups, then becomes the program, so the
        // exit code is the program's own.
        return RunCaptured("/usr/bin/setpriv",
                           "--reuid=65534 --regid=65534 --clear-groups " + folder + "/vantorexplorer " + arguments);
    }

    TestRoot root;
};

} // namespace

TEST_F(Registration, RootRegistersEveryKeyAndTheJunction)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "registers the machine only as root";
    const ExplorerRun run = Explorer("register");
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const wxString classes = "HKLM\\Software\\Classes\\CLSID\\";
    EXPECT_EQ(Value(classes + ShellExt), Label);
    EXPECT_TRUE(Value(classes + ShellExt + "\\InProcServer32").EndsWith("vantorshell.dll"));
    EXPECT_EQ(Value(classes + ShellExt + "\\InProcServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(Value(classes + Overlay3), Label + " Icon Overlay 3");
    EXPECT_EQ(Value(classes + NamespaceFolder), "the vantor Online Backup folder");
    EXPECT_TRUE(Value(classes + NamespaceFolder + "\\DefaultIcon").EndsWith("oem.dll,-2001"));
    long attributes = 0;
    EXPECT_TRUE(wxRegKey(classes + NamespaceFolder + "\\ShellFolder").QueryValue("Attributes", &attributes));
    // The cast compares 32 bits only: with the top bit set, a long may hold the value
    // sign-extended or not.
    EXPECT_EQ(std::uint32_t(attributes), 0xF0000000u);
    for (const char* handler : {"AllFilesystemObjects", "Drive", "Directory", "Directory\\Background", "Folder"})
        EXPECT_EQ(Value(wxString("HKLM\\Software\\Classes\\") + handler + "\\shellex\\ContextMenuHandlers\\vantor"),
                  ShellExt)
            << handler;
    EXPECT_EQ(Value("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers\\vantor3"),
              Overlay3);
    // The folder is entered for the user, below HKCU, and not for the machine.
    EXPECT_FALSE(KeyExists("HKLM" + UserNameSpace));
    EXPECT_EQ(Value(Approved, NamespaceFolder), Label + " NSE");
    long cached = 0;
    // The value's name joins the class id, the interface id of IShellFolder and 0x401, with blanks
    // between them.
    EXPECT_TRUE(wxRegKey("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Cached")
                    .QueryValue(NamespaceFolder + " {000214e6-0000-0000-c000-000000000046} 0x401", &cached));
    EXPECT_EQ(cached, 1);
    EXPECT_EQ(Value("HKCU" + UserNameSpace), Label);
    // The Windows shell shows a folder whose name ends in a dot and a class id as that class's
    // folder, so the name carries the full id.
    const std::string junction = root.Posix(("data\\NSE." + NamespaceFolder).ToStdString());
    EXPECT_TRUE(std::filesystem::is_directory(junction));

    // The option takes the user's folder away again.
    wxRegKey options("HKCU\\Software\\vantor\\options");
    // Registering again is how a changed option takes effect: this run removes the key that the
    // first one wrote.
    ASSERT_TRUE(options.Create() && options.SetValue("disableshellnse", 1L));
    EXPECT_EQ(Explorer("register").exitCode, 0);
    EXPECT_FALSE(KeyExists("HKCU" + UserNameSpace));

    // Unregistering clears every user's key, logged on or not, and keeps
    // what the file manager cached and the junction.
    const std::string ann = AnnHive();
    ASSERT_FALSE(ann.empty());
    // ann never registered anything, so her key is made by hand in her hive.
    ASSERT_TRUE(wxRegKey("HKEY_USERS\\" + ann + UserNameSpace).Create());
    const ExplorerRun unregister = Explorer("unregister");
    ASSERT_EQ(unregister.exitCode, 0) << unregister.output;
    EXPECT_FALSE(KeyExists("HKEY_USERS\\" + ann + UserNameSpace));
    EXPECT_FALSE(KeyExists(classes + ShellExt));
    // Approved is shared by shell extensions, so the test looks for this class's value and not for
    // the key.
    EXPECT_FALSE(wxRegKey(Approved).HasValue(NamespaceFolder));
    EXPECT_TRUE(KeyExists("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Cached"));
    EXPECT_TRUE(std::filesystem::is_directory(junction));
    // A second removal succeeds although the keys are already gone.
    EXPECT_EQ(Explorer("unregister").exitCode, 0);
}

TEST_F(Registration, TheFileManagerAsksEveryOverlayAboutEveryFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "registers the machine only as root";
    ASSERT_EQ(Explorer("register").exitCode, 0);
    // The manifest where the module finds it, in the Data folder that the
    // branding module's settings name; made by a child, which leaves this
    // process's folders and branding as they were.
    const pid_t child = fork();
    // The branding is set up before OpenManifest because it names the Data folder. _exit skips the
    // exit handlers and buffers that the child copied from the test process.
    if (child == 0) {
        LoadBrandingLibrary();
        InitBrandingInfo();
        _exit(OpenManifest(wxString(), false)->IsOpen() ? 0 : 1);
    }
    // -1 is no normal exit, so the check below cannot pass unless waitpid has written a status.
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    SqliteOutput(root.Posix("data/manifest.dat"),
                 "INSERT INTO files VALUES ('C:\\docs\\kept.txt', 0);"
                 "INSERT INTO patches SELECT rowid, 1200000000, 1, 1, 5, -1, zeroblob(20), 5, 0 FROM files;");
    wxRegKey options("HKCU\\Software\\vantor\\options");
    // The overlays need the option stored as 0; without the value no file gets one.
    ASSERT_TRUE(options.Create() && options.SetValue("disableshelliconoverlays", 0L));

    std::wstring moduleFolder;
    ASSERT_TRUE(FromPosixPath(std::filesystem::path(ProgramPath("vantorshell.dll")).parent_path().string(),
                              moduleFolder));
    // The program prints icon files as Windows paths, so the build folder is turned into one
    // first.
    const std::string icons = ToUtf8(moduleFolder) + "\\oem.dll";
    const ExplorerRun run = Explorer("overlay 'C:\\docs\\kept.txt' 'C:\\docs\\new.txt'");
    EXPECT_EQ(run.exitCode, 0);
    // The three overlays come first with icon file and index, then each file with the overlay that
    // claims it. new.txt has no backup, which leaves an empty field after the tab.
    EXPECT_EQ(run.output, "vantor\t" + icons + "\t-2027\t0x3\n"
                          "vantor2\t" + icons + "\t-2026\t0x3\n"
                          "vantor3\t" + icons + "\t-2025\t0x3\n"
                          "C:\\docs\\kept.txt\tvantor\n"
                          "C:\\docs\\new.txt\t\n");
}

TEST_F(Registration, TheContextMenuOpensTheBackedUpFilesOfTheSelection)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "registers the machine only as root";
    ASSERT_EQ(Explorer("register").exitCode, 0);
    SqliteOutput(root.Posix("data/manifest.dat"), kManifestSql);
    root.WriteFile("Users/me/report.doc", "r");
    root.WriteFile("Users/me/sub/deep.txt", "d");
    root.WriteFile("Users/me/new.txt", "n");
    // Holds the opening quote; each use adds a name and the closing one, so the shell leaves the
    // backslashes alone.
    const std::string me = "'C:\\Users\\me\\";
    // The wording follows the whole selection: report.doc with new.txt gets the plural, though
    // only report.doc has a backup. new.txt alone adds no entry.
    const struct {
        std::string paths;
        std::string menu;
    } cases[] = {
        {me + "sub'", "-\n0\tRestore folder...\tvantorrestore\tShows the backed-up contents of sub in vantor, to restore them\t-\n"},
        {me + "report.doc'", "-\n0\tRestore previous versions...\tvantorrestore\tRestore previous versions...\t-\n"},
        {me + "new.txt'", "-\n"},
        {me + "report.doc' " + me + "new.txt'", "-\n0\tRestore files...\tvantorrestore\tShows the backed-up versions of the selected files, to restore them\t-\n"},
        {me + "sub' " + me + "report.doc'", "-\n0\tRestore files and folders...\tvantorrestore\t"
         "Shows the backed-up contents of the selected files and folders, to restore them\t-\n"},
    };
    for (const auto& c : cases) {
        const ExplorerRun run = Explorer("menu " + c.paths);
        EXPECT_EQ(run.exitCode, 0) << c.paths;
        EXPECT_EQ(run.output, c.menu) << c.paths;
    }

    // Each selected item opens in a new window on its backed-up contents
    // or versions; a folder keeps its trailing backslash.
    const std::string namespaceRoot = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::" + NamespaceFolder.ToStdString();
    // The last argument is the entry's number, the first column of the menu output. Both items
    // open, in the order of selection.
    const ExplorerRun invoked = Explorer("invoke " + me + "sub' " + me + "report.doc' 0");
    EXPECT_EQ(invoked.exitCode, 0);
    EXPECT_EQ(invoked.output, "browse 0x12 " + namespaceRoot + "\\C:\\Users\\me\\sub\n"
                              "browse 0x12 " + namespaceRoot + "\\C:\\Users\\me\\report.doc\n"
                              "InvokeCommand: 0x00000000\n");
    // This menu has only entry 0, so 1 is refused with E_INVALIDARG and nothing opens.
    EXPECT_EQ(Explorer("invoke " + me + "sub' 1").output, "InvokeCommand: 0x80070057\n");
}

TEST_F(Registration, WithoutTheApprovalKeyRegistrationFailsAfterTheOverlays)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "registers the machine only as root";
    // Registration does not create this key itself, so taking it away makes the run fail at that
    // step.
    ASSERT_TRUE(wxRegKey(Approved).DeleteSelf());
    const ExplorerRun run = Explorer("register");
    EXPECT_EQ(run.exitCode, 1);
    // 0x80040201 is SELFREG_E_CLASS, the standard code for a class that could not be registered.
    EXPECT_NE(run.output.find("0x80040201"), std::string::npos) << run.output;
    // Steps done before the failure are not undone: the overlays stay, while the cached entry is
    // not reached.
    EXPECT_TRUE(KeyExists("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers\\vantor3"));
    EXPECT_FALSE(KeyExists("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Cached"));
}

// The class is loaded without being registered, so this test also runs without root.
TEST_F(Registration, LoadingAClassSpansAnActivePhase)
{
    const ExplorerRun run = Explorer("load " + NamespaceFolder.ToStdString());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // 0 from DllCanUnloadNow means the module may go, 1 that it must stay. After the phase the
    // answer 0 comes once; the next call gives 1 again.
    EXPECT_EQ(run.output, "DllCanUnloadNow before: 0x00000000\n"
                          "DllGetClassObject: 0x00000000\n"
                          "DllCanUnloadNow during: 0x00000001\n"
                          "LockServer: 0x00000000\n"
                          "DllCanUnloadNow after: 0x00000000\n"
                          "DllCanUnloadNow next: 0x00000001\n");
    const ExplorerRun unknown = Explorer("load {00000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(unknown.exitCode, 1);
    // 0x80040111 is CLASS_E_CLASSNOTAVAILABLE. A refused class starts no active phase, so the
    // answer stays 0 and no LockServer line appears.
    EXPECT_EQ(unknown.output, "DllCanUnloadNow before: 0x00000000\n"
                              "DllGetClassObject: 0x80040111\n"
                              "DllCanUnloadNow during: 0x00000000\n"
                              "DllCanUnloadNow after: 0x00000000\n");
}

TEST_F(Registration, OnlyListedHostsLoadTheExtension)
{
    // Builds of the file manager under other names, beside the extension.
    const std::string folder = root.Posix("hosts");
    CopyProgramsForAnotherUser(folder, FileManagerFiles);
    // The extension goes by the file name of the running program, so copies of one program can act
    // as different hosts.
    for (const char* name : {"conf", "vantorconf", "vantorstat", "notepad"})
        std::filesystem::copy_file(folder + "/vantorexplorer", folder + "/" + name);
    // A host can be refused at two points: vantorstat loads the module but gets no class, while
    // notepad already fails in LoadLibraryExW with 1114, ERROR_DLL_INIT_FAILED.
    const struct {
        const char* program;
        const char* answer;
    } cases[] = {
        {"vantorexplorer", "DllGetClassObject: 0x00000000"},
        {"vantorconf", "DllGetClassObject: 0x00000000"},
        {"conf", "DllGetClassObject: 0x00000000"},
        {"vantorstat", "DllGetClassObject: 0x80040111"},
        {"notepad", "LoadLibraryExW: 1114"},
    };
    for (const auto& entry : cases) {
        const ExplorerRun run = RunCaptured(folder + "/" + entry.program, "load " + NamespaceFolder.ToStdString());
        EXPECT_NE(run.output.find(entry.answer), std::string::npos) << entry.program << ": " << run.output;
    }
    // No branding module beside it: no load.
    std::filesystem::remove(folder + "/oem.dll");
    const ExplorerRun run = RunCaptured(folder + "/vantorexplorer", "load " + NamespaceFolder.ToStdString());
    EXPECT_NE(run.output.find("LoadLibraryExW: 1114"), std::string::npos) << run.output;
    // A folder others may write: no load.
    std::filesystem::copy_file(ProgramPath("oem.dll"), folder + "/oem.dll");
    // oem.dll is put back first, so only the mode can be the reason now: 0775 lets the group
    // write. The code is 5, ERROR_ACCESS_DENIED, and not the 1114 of the missing module.
    chmod(folder.c_str(), 0775);
    const ExplorerRun open = RunCaptured(folder + "/vantorexplorer", "load " + NamespaceFolder.ToStdString());
    EXPECT_NE(open.output.find("LoadLibraryExW: 5"), std::string::npos) << open.output;
}

TEST_F(Registration, NobodyChangesNothingOfTheMachine)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "changes to nobody";
    const std::string junction = root.Posix(("data\\NSE." + NamespaceFolder).ToStdString());
    // Nobody's hive, as the service makes every user's.
    const std::wstring nobody = GetUserSid(65534);
    ASSERT_TRUE(CreateUserHive(nobody, 65534, 65534));
    const std::map<std::string, std::string> unregistered = MachineRegistry();
    // Without rights on the machine registering still succeeds: it enters the folder in the user's
    // own hive and leaves out the machine's keys and the junction.
    const ExplorerRun first = ExplorerAsNobody("register");
    EXPECT_EQ(first.exitCode, 0) << first.output;
    // HKCU here is the hive of the test's own user, so nobody's key is read by SID.
    EXPECT_EQ(Value("HKEY_USERS\\" + nobody + UserNameSpace), Label);
    EXPECT_EQ(MachineRegistry(), unregistered);
    EXPECT_FALSE(std::filesystem::exists(junction));

    ASSERT_EQ(Explorer("register").exitCode, 0);
    const std::map<std::string, std::string> registered = MachineRegistry();
    // Shows that a registration does change this map; otherwise the comparisons around it would
    // prove nothing.
    ASSERT_NE(registered, unregistered);
    // Unlike registering, removal as nobody reports a failure, and what root wrote remains.
    const ExplorerRun removal = ExplorerAsNobody("unregister");
    EXPECT_EQ(removal.exitCode, 1);
    EXPECT_NE(removal.output.find("DllUnregisterServer: 0x80040201"), std::string::npos) << removal.output;
    EXPECT_EQ(MachineRegistry(), registered);
    EXPECT_TRUE(std::filesystem::is_directory(junction));
}

TEST_F(Registration, NobodysFileManagerLoadsTheExtensionAlike)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "changes to nobody";
    const ExplorerRun run = ExplorerAsNobody("load " + NamespaceFolder.ToStdString());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // With exit code 0 this shows that the class was loaded and the module could go afterwards.
    EXPECT_NE(run.output.find("DllCanUnloadNow after: 0x00000000"), std::string::npos) << run.output;
}

TEST_F(Registration, TheFileManagerBrowsesTheBackedUpFiles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "registers the machine only as root";
    // The program inherits both, so the times it prints do not depend on the machine's own
    // settings.
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
    ASSERT_EQ(Explorer("register").exitCode, 0);
    SqliteOutput(root.Posix("data/manifest.dat"), kManifestSql);
    const std::string namespaceRoot = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::" + NamespaceFolder.ToStdString();

    const ExplorerRun drives = Explorer("list '" + namespaceRoot + "'");
    EXPECT_EQ(drives.exitCode, 0);
    // Each line has the name in the folder, the full name, the parsing name and the attributes.
    // The server keeps its two backslashes after the separator, which makes three in a row.
    EXPECT_EQ(drives.output, "Drive C:\tDrive C: in vantor Online Backup\t" + namespaceRoot + "\\C:\t0xa0004000\n"
                             "Drive D:\tDrive D: in vantor Online Backup\t" + namespaceRoot + "\\D:\t0xa0004000\n"
                             "\\\\srv\t\\\\srv in vantor Online Backup\t" + namespaceRoot + "\\\\\\srv\t0xa0004000\n");

    // A file's versions open in details view, newest first; its deletion is
    // no version.
    const ExplorerRun versions = Explorer("details '" + namespaceRoot + "\\C:\\Users\\me\\report.doc'");
    EXPECT_EQ(versions.exitCode, 0);
    // Columns count from 0, so 1 is the backup time. After the bar stand the raw values:
    // attributes 33 are 0x21, read-only and archive, shown as RA, and the times count
    // 100-nanosecond steps since 1601.
    EXPECT_EQ(versions.output,
              "view mode 4, sort by 1 descending\n"
              "Name<30/17\tBackup time<22/17\tSize>12/17\tDate modified<26/17\tDate created<24/1\tAttributes<10/1\n"
              "report.doc\t01/01/09 00:00\t120 bytes\t12/23/08 02:40\t12/18/07 17:46\tRA\t|\t"
              "s:report.doc\tft:128752416000000000\tu8:120\tft:128744736000000000\tft:128424736000000000\tu4:33\n"
              "report.doc\t01/01/08 00:00\t100 bytes\t12/30/07 07:33\t12/18/07 17:46\tA\t|\t"
              "s:report.doc\tft:128436192000000000\tu8:100\tft:128434736000000000\tft:128424736000000000\tu4:32\n");

    // A folder by name: kinds first, then digits by value; the window
    // chooses the mode.
    const ExplorerRun folder = Explorer("details '" + namespaceRoot + "\\C:\\Users\\me'");
    std::vector<std::string> names;
    std::istringstream lines(folder.output);
    // The first line has no tab; find then returns npos and substr keeps the line whole.
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(0, line.find('\t')));
    // A comparison by characters would put file10 before file9.
    EXPECT_EQ(names, (std::vector<std::string>{"view mode 0, sort by 0 ascending", "Name<30/17", "sub", "file9",
                                               "file10", "gone.txt", "report.doc"}));
}

// The window on a backed-up folder at a chosen backup time (as change time
// reopens it) and at the latest backup: each title says which it shows.
TEST_F(Registration, TheWindowsTitleSaysWhichBackupTimeItShows)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "registers the machine only as root";
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
    ASSERT_EQ(Explorer("register").exitCode, 0);
    SqliteOutput(root.Posix("data/manifest.dat"), kManifestSql);
    const std::string namespaceRoot = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::" + NamespaceFolder.ToStdString();
    const std::string program = ProgramPath("vantorexplorer");
    // Both windows, until (within a bound) both titles show; then every
    // window of the display with its name.
    root.WriteFile("show-windows",
                   "'" + program + "' '" + namespaceRoot + "\\::B" + std::to_string(T2) + "\\C:\\Users\\me' & atTime=$!\n"
                   "'" + program + "' '" + namespaceRoot + "\\C:\\Users\\me' & latest=$!\n"
                   "tries=0\n"
                   "until [ $(xwininfo -root -tree | grep -c '\"me (') -ge 2 ] || [ $tries -ge 600 ]; do\n"
                   "    sleep 0.1; tries=$((tries + 1)); done\n"
                   "xwininfo -root -tree\n"
                   "kill $atTime $latest\n");
    // The script's loop ends after 600 waits of 0.1 seconds, about a minute, and lists the windows
    // in either case, so a failure shows what was there. Then it kills both programs, which would
    // otherwise go on running.
    const ExplorerRun windows = RunCaptured(TestSourcePath("conf/run_under_xvfb.sh"), "sh '" + root.Posix("show-windows") + "'");
    EXPECT_NE(windows.output.find("\"me (backup of 01/01/09 00:00)\": (\"vantorexplorer\""), std::string::npos)
        << windows.output;
    // A path without a ::B part gives the title for everything backed up.
    EXPECT_NE(windows.output.find("\"me (everything vantor has backed up)\": (\"vantorexplorer\""), std::string::npos)
        << windows.output;
}

TEST_F(Registration, TheNamespaceMenuOpensAndRestoresThroughTheFileManager)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "registers the machine only as root";
    ASSERT_EQ(Explorer("register").exitCode, 0);
    SqliteOutput(root.Posix("data/manifest.dat"), kManifestSql);
    // The service's store of requests, as its start leaves it; made by a
    // child, which leaves this process's folders and branding as they were.
    const pid_t child = fork();
    if (child == 0) {
        LoadBrandingLibrary();
        InitBrandingInfo();
        _exit(PrepareStateDb() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A file already at the target makes the restore ask before it overwrites.
    root.WriteFile("Users/me/report.doc", "changed");
    const std::string file = "'::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::" + NamespaceFolder.ToStdString() +
                             "\\C:\\Users\\me\\report.doc'";

    // The folder's own menu: open by default, no registered handler's item.
    const ExplorerRun menu = Explorer("menu " + file);
    EXPECT_EQ(menu.exitCode, 0);
    // The first column is the number that invoke takes, not the position: Restore stands third but
    // has number 0.
    EXPECT_EQ(menu.output, "1\tOpen\topen\tOpens the selected item\t-\n"
                           "2\tExplore\texplore\tOpens the selected items in new windows with the folder tree\t-\n"
                           "0\tRestore\trestore\tRestores report.doc to where it was backed up from\t-\n"
                           "3\tRestore to...\trestoreto\tRestores report.doc to a place you choose\t-\n");
    const ExplorerRun opened = Explorer("invoke " + file + " 1");
    // substr strips the shell quotes that the path carries at both ends.
    EXPECT_EQ(opened.output, "browse 0x1010 " + file.substr(1, file.size() - 2) + "\nInvokeCommand: 0x00000000\n");

    // The existing file is named in the question; Yes overwrites it.
    const ExplorerRun restored = Explorer("invoke --answer=yes " + file + " 0");
    EXPECT_EQ(restored.exitCode, 0);
    EXPECT_EQ(restored.output, "box 0x133 vantor Online Backup|report.doc already exists. Overwrite it with the "
                               "backed-up version, or keep it and restore the backed-up version under a new name?"
                               "|Overwrite|Keep Both\nInvokeCommand: 0x00000000\n");
    // The restore is stored as a request: the row in state.dat names the target, and 1 in
    // overwrite records the answer Yes.
    EXPECT_EQ(SqliteOutput(root.Posix("data/state.dat"), "SELECT target_path || ':' || overwrite FROM restore_files;"),
              "C:\\Users\\me\\report.doc:1\n");
}

TEST_F(Registration, TheConfigurationUtilityShowsTheBackupSetsOfItsCopy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "registers the machine only as root";
    // The program inherits TEMP and finds the copy below it; C:\tmp is the root's tmp folder.
    setenv("TEMP", "C:\\tmp", 1);
    ASSERT_EQ(Explorer("register").exitCode, 0);
    SqliteOutput(root.Posix("data/manifest.dat"), kManifestSql);
    // The copy of the newest simple.map, as a restore left it in the
    // user's own folder below the temporary folder.
    std::filesystem::create_directories(root.Posix("tmp/vantor-shell"));
    chmod(root.Posix("tmp").c_str(), 0755);
    chmod(root.Posix("tmp/vantor-shell").c_str(), 0700);
    // A category line holds id:flags|name, a file line the path and the ids of its sets. So
    // Pictures, set 5, has file9 and report.doc, and Documents, set 2, only file9.
    root.WriteFile("tmp/vantor-shell/vantor_" + std::string(40, '2') + "_simple.map",
                   "CATEGORIES\n2:0|Documents\n5:1|Pictures\n\nFILES\nC:\\Users\\me\\file9|2,5\n"
                   "C:\\Users\\me\\report.doc|5\n");
    const std::string folder = root.Posix("hosts");
    CopyProgramsForAnotherUser(folder, {"vantorexplorer"});
    // Under the name conf the same program counts as the configuration utility, whose namespace
    // shows the sets.
    std::filesystem::rename(folder + "/vantorexplorer", folder + "/conf");
    const std::string namespaceRoot = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::" + NamespaceFolder.ToStdString();

    const ExplorerRun times = RunCaptured(folder + "/conf", "list '" + namespaceRoot + "' 32");
    EXPECT_EQ(times.exitCode, 0);
    std::vector<std::string> names;
    std::istringstream lines(times.output);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(names, (std::vector<std::string>{"Drive C:", "Drive D:", "\\\\srv", "Documents", "Pictures"}));
    EXPECT_NE(times.output.find("\t" + namespaceRoot + "\\::B1262304000\\::S5:1\t0x20004000\n"), std::string::npos)
        << times.output;

    // The short form without time and flags is accepted too. The files found have the time in
    // their parsing names, but not the set.
    const ExplorerRun pictures = RunCaptured(folder + "/conf", "list '" + namespaceRoot + "\\::S5'");
    EXPECT_EQ(pictures.exitCode, 0);
    EXPECT_EQ(pictures.output, "file9\tfile9\t" + namespaceRoot + "\\::B1262304000\\C:\\Users\\me\\file9\t0x00004000\n"
                               "report.doc\treport.doc\t" + namespaceRoot +
                                   "\\::B1262304000\\C:\\Users\\me\\report.doc\t0x00004000\n");
    // The file manager shows no sets.
    EXPECT_EQ(Explorer("list '" + namespaceRoot + "' 32").output.find("Pictures"), std::string::npos);
}
