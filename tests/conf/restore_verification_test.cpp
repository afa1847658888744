// Restore verification against the service as it ships: files backed up
// with backup-time hashes on are restored into the verify folder and
// hashed; the counts and the stored restore hashes are checked against
// what md5sum says of the originals (the hashes database read and altered
// with the sqlite3 program). And a verify folder that is not the user's
// own stops the run before anything is deleted or requested.
#include "conf/app/error_dialog.h"
#include "conf/app/tavro_configuration.h"
#include "conf/panels/restore_verification.h"
#include "conf/panels/wait_for_restore_dlg.h"
#include "platform/drives/drive_map.h"
#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/temp/temp_files.h"
#include "stores/hashes/backup_time_hashes_db.h"
#include "stores/state/state_database.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/conf/support/real_service_fixture.h"
#include "tests/stores/backup_set_fixture.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/system/backup_start.h"

#include <wx/frame.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A failed conversion is recorded with EXPECT, as ASSERT cannot be used in a function that returns
// a value; the caller then goes on with whatever path holds, so the test fails but does not stop
// here.
std::string PosixOf(const wxString& windowsPath)
{
    std::string path;
    EXPECT_TRUE(ToPosixPath(windowsPath.ToStdWstring(), path)) << windowsPath;
    return path;
}

// A file that cannot be opened reads as "", just like an empty one, so comparing with "" would not
// prove that the file exists. The callers here compare with text that is not empty.
std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Worked out on each call from the current temporary directory, so it must be called after
// InitTempDirectory. The parts are joined without a separator of their own.
std::string VerifyFolder()
{
    return PosixOf(GetTempDirectory() + GetProductPrefix() + "_restore_verify");
}

// The Linux form of the path, since the sqlite3 program opens the file directly.
std::string HashesFile()
{
    return PosixOf(GetDataFilePath(7) + "\\backuptimehashes.dat");
}

// Each message box as "<text>" with " (error)" when it has the error icon,
// an error dialog as "error <its description>". The wait dialog runs, with
// waiting first when given.
void RecordMessages(RecordingPrompter& prompter, std::vector<std::string>& messages,
                    std::function<void(WaitForRestoreDlg&)> waiting = {})
{
    // The handler outlives this call: waiting is copied into it, while messages is held by
    // reference and must live as long as dialogs can appear. The fixtures keep it as a member for
    // that reason. A dialog of a type not tested for below leaves no entry.
    prompter.OnDialog([&messages, waiting](wxDialog& dialog) {
        if (auto* wait = dynamic_cast<WaitForRestoreDlg*>(&dialog)) {
            if (waiting)
                waiting(*wait);
            else
                wait->ShowModal();
        } else if (auto* message = dynamic_cast<wxMessageDialog*>(&dialog)) {
            messages.push_back(message->GetMessage().utf8_string() +
                               (message->GetMessageDialogStyle() & wxICON_ERROR ? " (error)" : ""));
        } else if (dynamic_cast<ErrorDialog*>(&dialog)) {
            // The label is found by the start of text 1368; what it shows follows in brackets, as
            // in "t1368[t1786[t1002]|t1787[t1556]]".
            messages.push_back("error " + FindLabelled(&dialog, "t1368[")->GetLabel().utf8_string());
        }
    });
}

// Runs the verification with no service started. One stored hash without a restore hash gives the
// run something to verify; with none it would end at "No hashes stored." before it came to the
// folder.
class VerifyFolderTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        root.WriteFile("tmp/.keep", "");
        // TEMP has to be set before InitTempDirectory below, so that the verify folder lies inside
        // the test root.
        temp = std::make_unique<ScopedEnvironmentVariable>("TEMP", "C:\\tmp");
        ASSERT_TRUE(InitTempDirectory());
        ASSERT_TRUE(PrepareStateDb());
        ASSERT_TRUE(BackupTimeHashesDb().AddHashes({{L"C:\\data\\a.txt", 1700000000, L"0cc175b9c0f1b6a831c399e269772661"}}));
        RecordMessages(prompter, messages);
    }
    void TearDown() override
    {
        ConfTest::TearDown();
        // Released only after the base class has cleaned up, so TEMP keeps the test's value until
        // then.
        temp.reset();
    }

    std::unique_ptr<ScopedEnvironmentVariable> temp;
    std::vector<std::string> messages;
};

// Each case puts something unacceptable where the verify folder belongs, then checks four things:
// the one error message, the file that must survive, that no restore was requested, and that the
// stored hash still waits for verification.
TEST_F(VerifyFolderTest, AFolderNameNotTheUsersOwnStopsTheRunAndNothingIsDeleted)
{
    struct Case {
        const char* what;
        // Gets the Linux paths of the verify folder and of a folder holding keep.txt. It either
        // links to that folder or moves it into place. The assertions inside only leave the
        // lambda, so the caller wraps the call in ASSERT_NO_FATAL_FAILURE.
        std::function<void(const std::string& at, const std::string& victim)> plant;
    };
    const Case cases[] = {
        {"a link to another folder",
         [](const std::string& at, const std::string& victim) { ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0); }},
        {"another user's folder",
         [](const std::string& at, const std::string& victim) {
             // Moving the folder rather than making an empty one brings keep.txt along, so a wrong
             // deletion would show.
             std::filesystem::rename(victim, at);
             ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
             // The mode is the strict one, so the owner alone is wrong in this case; in the next
             // case the owner stays and the mode alone is wrong.
             ASSERT_EQ(chmod(at.c_str(), 0700), 0);
         }},
        {"the user's folder open to others",
         [](const std::string& at, const std::string& victim) {
             std::filesystem::rename(victim, at);
             ASSERT_EQ(chmod(at.c_str(), 0777), 0);
         }},
    };
    const std::string folder = VerifyFolder();
    const wxString windowsFolder = GetTempDirectory() + GetProductPrefix() + "_restore_verify";
    for (const Case& planted : cases) {
        SCOPED_TRACE(planted.what);
        // Clears what the case before planted. For a link, remove_all takes away the link itself
        // and not the folder it points to.
        std::filesystem::remove_all(folder);
        root.WriteFile("victim/keep.txt", "kept");
        ASSERT_NO_FATAL_FAILURE(planted.plant(folder, root.Posix("victim")));
        // After the link case the victim folder is still in its place; after the other two it has
        // become the verify folder, so keep.txt is looked for there.
        const std::string inside = std::filesystem::exists(root.Posix("victim")) ? root.Posix("victim/keep.txt")
                                                                                   : folder + "/keep.txt";
        messages.clear();
        RunRestoreVerification(nullptr, *GetConfigurationApp().GetPipeThread());
        EXPECT_EQ(messages, std::vector<std::string>{"Could not create temporary restore directory " +
                                                     windowsFolder.utf8_string() + " (error)"});
        EXPECT_EQ(Contents(inside), "kept");
        // A run that had gone on to request a restore would have left a row in this table.
        EXPECT_EQ(SqliteOutput(PosixOf(GetDataFilePath(0)), "SELECT COUNT(*) FROM restores;\n"), "0\n");
        std::vector<BackupTimeHash> unverified;
        ASSERT_TRUE(BackupTimeHashesDb().GetUnverifiedFileList(unverified));
        EXPECT_EQ(unverified.size(), 1u);
    }
}

// The folder passes the ownership check this time, so the run does empty it. It holds a link to a
// folder, a link to a file and a nested folder, which needs removal in depth; the targets of the
// links must stay whole.
TEST_F(VerifyFolderTest, EmptyingTheFolderRemovesLinksWithoutFollowingThem)
{
    const std::string folder = VerifyFolder();
    root.WriteFile("victim/keep.txt", "kept");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // Set explicitly because the mode create_directory gives depends on the umask, and a folder
    // open to others would be refused.
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    // C is also the name under which files of drive C: are restored, so a link left here would
    // lead the restored files into the victim folder.
    ASSERT_EQ(symlink(root.Posix("victim").c_str(), (folder + "/C").c_str()), 0);
    ASSERT_EQ(symlink(root.Posix("victim/keep.txt").c_str(), (folder + "/file").c_str()), 0);
    std::filesystem::create_directories(folder + "/old/deeper");
    RunRestoreVerification(nullptr, *GetConfigurationApp().GetPipeThread());
    // Emptied, then stopped for want of a manifest on this machine.
    EXPECT_EQ(messages, std::vector<std::string>{"Could not retrieve manifest. (error)"});
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(Contents(root.Posix("victim/keep.txt")), "kept");
}

// The originals, as the backup set's folder holds them.
const std::map<std::string, std::string>& Originals()
{
    // Built once and with a fixed seed, so the files written in SetUp and the later comparisons
    // use the same bytes, and each run of the test does too.
    static const std::map<std::string, std::string> files = [] {
        std::mt19937 random(56);
        // 3 << 20 is 3,145,728 bytes; the loop fills each with the low eight bits of one random
        // number.
        std::string noise(3 << 20, '\0');
        for (char& byte : noise)
            byte = char(random());
        return std::map<std::string, std::string>{
            {"empty.txt", ""},
            {"one.bin", "x"},
            {"noise.bin", noise},
            {"sub/deeper/notes.txt", "notes\n"},
            {"odd name #%ü.txt", "odd\n"},
        };
    }();
    return files;
}

// Makes one real backup before each test, so the hashes database is filled by the service itself.
// The settings, account, files and backup set are in place before the service starts, and the
// client is connected before the backup so that it can read the event that ends it.
class RestoreVerificationTest : public RealServiceTest {
protected:
    void SetUp() override
    {
        RealServiceTest::SetUp();
        server->WriteAccount(QualifyUsername(L"ann"), "\"quota\": 100000000, \"used\": 0, \"encryption\": \"0\"");
        ASSERT_TRUE(SetConfigured());
        ASSERT_TRUE(SetUsername(L"ann"));
        ASSERT_TRUE(SetPassword(L"secret"));
        ASSERT_TRUE(SetEncryptionType(0));
        SetOption(L"ignorenla", 1);
        SetOption(L"savebackuptimehashes", 1);
        wxRegKey options(GetSettingsRegistryPath() + L"\\options");
        ASSERT_TRUE(options.SetValue(L"speedcap", L"-1"));
        for (const auto& [name, contents] : Originals())
            root.WriteFile("data/" + name, contents);
        ASSERT_TRUE(AddBackupSet(L"0d5e7a31-8c42-4f96-b1e0-3a7c9d2f6e85", L"Data", L"C:\\data"));
        ASSERT_TRUE(InitTempDirectory());

        daemon = StartProgram(ProgramPath("../vantorfilter"), {}, &daemonErrors);
        ASSERT_GT(daemon, 0);
        ASSERT_NO_FATAL_FAILURE(StartService());
        client = Connect();
        ASSERT_TRUE(client);
        ASSERT_NO_FATAL_FAILURE(Backup());
        ASSERT_TRUE(ConnectPipeToService());
        wxTheApp->SetTopWindow(new wxFrame(nullptr, wxID_ANY, "main"));
        RecordMessages(prompter, messages);
    }

    void TearDown() override
    {
        // The client lets go of the service before the base class tears down; the daemon, started
        // before the service, is stopped last.
        client.reset();
        RealServiceTest::TearDown();
        // daemon is still -1 when SetUp stopped early, and kill with -1 would signal every process
        // this user may signal.
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            WaitProgram(daemon, daemonErrors);
        }
    }

    // Returns once the service reports the backup's end. A failed assertion only leaves this
    // method, which is why SetUp calls it through ASSERT_NO_FATAL_FAILURE.
    void Backup()
    {
        StartBackupWhenIdle(*client, [this] { return root.ReadFile("var/lib/vantor/vantor.log"); });
        while (std::unique_ptr<PipeMessageBase> message = client->Read()) {
            // The cast is unchecked, so only messages of the plain kind are cast; others become
            // null and are passed over.
            const auto* event = message->kind == PipeMessageKind::Plain ? static_cast<PipeMessage*>(message.get())
                                                                        : nullptr;
            if (event && event->code == PipeMessageCode::BackupStop) {
                ASSERT_EQ(event->value, 0);
                return;
            }
        }
        // Reached when Read gives no further message before a BackupStop has come.
        FAIL() << "the backup did not end";
    }

    // What md5sum says of each original, by its name in the hashes.
    std::map<std::string, std::string> Md5sums()
    {
        std::string command = "cd " + root.Posix("data") + " && md5sum";
        // The quotes keep the shell from splitting "odd name #%ü.txt" or taking # for a comment. A
        // name added to Originals must not contain a single quote itself.
        for (const auto& file : Originals())
            command += " '" + file.first + "'";
        std::map<std::string, std::string> sums;
        FILE* output = popen(command.c_str(), "r");
        char line[4096];
        while (output && std::fgets(line, sizeof line, output)) {
            std::string text(line);
            text.pop_back();
            // md5sum prints 32 digits, two more characters and then the name, so the name starts
            // at 34. "sub/deeper/notes.txt" becomes "C:\data\sub\deeper\notes.txt", the form the
            // hashes database uses.
            std::string name = "C:\\data\\" + text.substr(34);
            std::replace(name.begin(), name.end(), '/', '\\');
            sums[name] = text.substr(0, 32);
        }
        // md5sum exits with an error when it cannot read one of the files, which fails the test
        // here.
        EXPECT_EQ(output ? pclose(output) : -1, 0);
        return sums;
    }

    std::unique_ptr<ServiceClient> client;
    pid_t daemon = -1;
    int daemonErrors = -1;
    std::vector<std::string> messages;
};

TEST_F(RestoreVerificationTest, CountsAndStoredHashesAgreeWithMd5sumAndASecondRunFindsNothing)
{
    // One stored hash altered, one row at a time when no version existed.
    // The service's log, which each run sends too, is no file of the set.
    const std::string hashes = HashesFile();
    SqliteOutput(hashes, "DELETE FROM hashes WHERE filename NOT LIKE 'C:\\data\\%';\n"
                         "UPDATE hashes SET backuphash = '00000000000000000000000000000000' "
                         "WHERE filename = 'C:\\data\\one.bin';\n"
                         "UPDATE hashes SET backuptime = 1000 WHERE filename = 'C:\\data\\sub\\deeper\\notes.txt';\n");
    const std::map<std::string, std::string> sums = Md5sums();
    ASSERT_EQ(sums.size(), Originals().size());
    int correct = 0;
    int incorrect = 0;
    int notFound = 0;
    std::string expectedRestoreHashes;
    std::istringstream rows(SqliteOutput(hashes, "SELECT filename, backuptime, backuphash FROM hashes ORDER BY filename;\n"));
    for (std::string row; std::getline(rows, row);) {
        // A row reads "name|time|hash". For C:\data\one.bin the first bar is at 15, so the name is
        // characters 0 to 14 and the time runs from 16 to the second bar.
        const size_t first = row.find('|');
        const size_t second = row.find('|', first + 1);
        const std::string name = row.substr(0, first);
        ASSERT_TRUE(sums.count(name)) << row;
        // The altered row expects the true sum as well: its backup hash is wrong, but the file
        // restored is intact. Only the row without a version ends up with a blank restore hash.
        std::string restoreHash = sums.at(name);
        if (row.substr(first + 1, second - first - 1) == "1000") {
            ++notFound;
            restoreHash.clear();
        } else if (row.substr(second + 1) == sums.at(name)) {
            ++correct;
        } else {
            ++incorrect;
        }
        expectedRestoreHashes += name + "|" + restoreHash + "\n";
    }
    ASSERT_EQ(notFound, 1);
    ASSERT_EQ(incorrect, 1);
    // Of the five originals one is altered and one has no version at its time, which leaves at
    // least three correct rows.
    ASSERT_GE(correct, 3);

    RunRestoreVerification(nullptr, *GetConfigurationApp().GetPipeThread());
    EXPECT_EQ(messages, std::vector<std::string>{wxString::Format("%d file(s) verified correctly.\n%d file(s) verified "
                                                                  "incorrectly.\n%d file(s) not found in restore folder.\n",
                                                                  correct, incorrect, notFound)
                                                     .utf8_string() +
                                                 " (error)"});
    EXPECT_EQ(SqliteOutput(hashes, "SELECT filename, restorehash FROM hashes ORDER BY filename;\n"),
              expectedRestoreHashes);
    // The restored copies stay until the next run.
    EXPECT_EQ(Contents(VerifyFolder() + "/C/data/noise.bin"),
              Originals().at("noise.bin"));

    messages.clear();
    RunRestoreVerification(nullptr, *GetConfigurationApp().GetPipeThread());
    // Even the file that was not found, whose restore hash is blank, no longer counts as waiting
    // for verification.
    EXPECT_EQ(messages, std::vector<std::string>{"No hashes stored."});
}

TEST_F(RestoreVerificationTest, ACancelledOrFailedRestoreStoresNothingAndOnlyTheFailureIsShown)
{
    // With the service away the request stays open for the test to end:
    // cancelled by the user, or ended as the service ends a failed one.
    kill(service, SIGKILL);
    WaitProgram(service, errorPipe);
    // The process has already been waited for, so its number must not be signalled or awaited
    // again.
    service = -1;
    // Counted before both runs and compared after them, so a hash stored by either one would show.
    const std::string unverified = SqliteOutput(HashesFile(), "SELECT COUNT(*) FROM hashes WHERE restorehash IS NULL;\n");
    RecordMessages(prompter, messages, [](WaitForRestoreDlg& wait) {
        DriveModal(wait, [&wait] { ASSERT_TRUE(Click(wait.FindWindow(wxID_CANCEL))); });
    });
    RunRestoreVerification(nullptr, *GetConfigurationApp().GetPipeThread());
    EXPECT_EQ(messages, std::vector<std::string>{});

    const std::string stateDb = PosixOf(GetDataFilePath(0));
    RecordMessages(prompter, messages, [&stateDb](WaitForRestoreDlg& wait) {
        // The request is ended before the dialog is shown, so the wait has an ended restore to
        // find. The highest restore_id picks the request of this run and not one left by the
        // cancelled run.
        SqliteOutput(stateDb, "UPDATE restores SET end_time = 1, result = -35 "
                              "WHERE restore_id = (SELECT MAX(restore_id) FROM restores);\n");
        wait.ShowModal();
    });
    RunRestoreVerification(nullptr, *GetConfigurationApp().GetPipeThread());
    // The error dialog with the texts of code -35.
    EXPECT_EQ(messages, std::vector<std::string>{"error t1368[t1786[t1002]|t1787[t1556]]"});
    EXPECT_EQ(SqliteOutput(HashesFile(), "SELECT COUNT(*) FROM hashes WHERE restorehash IS NULL;\n"), unverified);
}

} // namespace
