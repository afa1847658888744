// Client updates the service announces: which commands the status window
// runs (only a downloaded update in the update folder whose digest is the
// one in its name and whose signature the installed key verifies), and
// when (at once and only once with automatic updates, else after the
// user's yes, never again for a dismissed optional version). Keys and
// signatures come from the openssl program; the launcher is a recorder
// that runs the program as pkexec would.
#include "client/pipe/pipe_events.h"
#include "client/pipe/wx_pipe_client_thread.h"
#include "client/settings/option_accessors.h"
#include "conf/app/tavro_configuration.h"
#include "runtime/folders/data_files.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/text/sha1_hex.h"
#include "status/app/status_frame.h"
#include "status/app/status_panel.h"
#include "status/app/status_settings.h"
#include "status/app/tray_icon.h"
#include "status/app/update_command.h"
#include "tests/conf/conf_fixture.h"

#include <wx/log.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

const std::string Folder = "var/lib/vantor-updates";
const wxString WindowsFolder = L"C:\\var\\lib\\vantor-updates\\";
const std::string Program = "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/../ran\"\n";

class StatusUpdateTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        ASSERT_EQ(GetUpdateFolder() + L"\\", WindowsFolder);
        mkdir(root.Posix("var/lib").c_str(), 0755);
        ASSERT_EQ(mkdir(root.Posix(Folder).c_str(), 0755), 0);
        mkdir(root.Posix("programs").c_str(), 0755);
        ASSERT_EQ(Run("openssl genpkey -algorithm ed25519 -out '" + root.Posix("key.pem") + "' && openssl pkey -in '" +
                      root.Posix("key.pem") + "' -pubout -out '" + root.Posix("programs/update-key.pem") +
                      "' && openssl genpkey -algorithm ed25519 -out '" + root.Posix("other.pem") + "'"),
                  0);
    }

    static int Run(const std::string& command) { return std::system(command.c_str()); }

    // Writes contents as the update "vantor-update-<its SHA-1>.sh" in
    // folder, signed by keyFile unless empty; its Windows path.
    wxString WriteUpdate(const std::string& contents, const std::string& folder = Folder,
                         const std::string& keyFile = "key.pem")
    {
        ByteBuffer bytes;
        bytes.AppendData(contents.data(), contents.size());
        const std::string name = "vantor-update-" + ComputeSha1Hex(bytes).Lower().utf8_string() + ".sh";
        const std::string path = root.Posix(folder + "/" + name);
        root.WriteFile(folder + "/" + name, contents);
        chmod(path.c_str(), 0755);
        if (!keyFile.empty()) {
            EXPECT_EQ(Run("openssl pkeyutl -sign -rawin -inkey '" + root.Posix(keyFile) + "' -in '" + path + "' -out '" +
                          path + ".sig'"),
                      0);
        }
        wxString windowsFolder(folder);
        windowsFolder.Replace("/", "\\");
        return L"C:\\" + windowsFolder + L"\\" + wxString::FromUTF8(name);
    }

    static wxString Command(const wxString& program) { return L"\"" + program + L"\" /quiet"; }
    wxString KeyPath() const { return L"C:\\programs\\update-key.pem"; }
};

// The log's lines while it lives.
class RecordingLog : public wxLog {
public:
    RecordingLog() : previous(wxLog::SetActiveTarget(this)) {}
    ~RecordingLog() override { wxLog::SetActiveTarget(previous); }
    wxString text;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& message) override { text += message + "\n"; }

private:
    wxLog* previous;
};

TEST_F(StatusUpdateTest, OnlyASignedDownloadedUpdateInTheUpdateFolderRuns)
{
    RecordingLog logged;
    const wxString good = WriteUpdate(Program);
    const std::vector<std::string> argv = CheckUpdateCommand(Command(good), KeyPath());
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[0], root.Posix(Folder + "/" + good.AfterLast(L'\\').utf8_string()));
    EXPECT_EQ(argv[1], "/quiet");

    // One byte changed after signing, named by its new digest.
    const wxString changed = WriteUpdate(Program + "#");
    root.WriteFile(Folder + "/" + changed.AfterLast(L'\\').utf8_string() + ".sig",
                   root.ReadFile(Folder + "/" + good.AfterLast(L'\\').utf8_string() + ".sig"));
    // A digest in the name that is not the file's.
    const wxString misnamed = WindowsFolder + L"vantor-update-" + wxString('0', 40) + L".sh";
    root.WriteFile(Folder + "/" + misnamed.AfterLast(L'\\').utf8_string(), Program);
    root.WriteFile(Folder + "/" + misnamed.AfterLast(L'\\').utf8_string() + ".sig",
                   root.ReadFile(Folder + "/" + good.AfterLast(L'\\').utf8_string() + ".sig"));
    mkdir(root.Posix("var/lib/elsewhere").c_str(), 0755);
    const struct {
        const char* what;
        wxString command;
    } refused[] = {
        {"unsigned", Command(WriteUpdate(Program + "# unsigned\n", Folder, ""))},
        {"one byte changed", Command(changed)},
        {"signed by another key", Command(WriteUpdate(Program + "# other\n", Folder, "other.pem"))},
        {"outside the update folder", Command(WriteUpdate(Program + "# outside\n", "var/lib/elsewhere"))},
        {"a hash that differs", Command(misnamed)},
        {"not the update's name", L"\"" + WindowsFolder + L"setup.sh\" /quiet"},
        {"through a shell", L"/bin/sh -c \"" + good + L"\""},
    };
    for (const auto& entry : refused)
        EXPECT_TRUE(CheckUpdateCommand(entry.command, KeyPath()).empty()) << entry.what;

    // A folder others may write: whatever is in it could have been swapped.
    chmod(root.Posix(Folder).c_str(), 0777);
    EXPECT_TRUE(CheckUpdateCommand(Command(good), KeyPath()).empty());
    chmod(root.Posix(Folder).c_str(), 0755);
    // A key others may write is no key.
    chmod(root.Posix("programs/update-key.pem").c_str(), 0666);
    EXPECT_TRUE(CheckUpdateCommand(Command(good), KeyPath()).empty());
    // Each refusal is logged.
    const std::string log = logged.text.utf8_string();
    size_t refusals = 0;
    for (size_t at = log.find("Not running update command"); at != std::string::npos;
         at = log.find("Not running update command", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, std::size(refused) + 2) << log;
}

class StatusUpdateFlowTest : public StatusUpdateTest {
protected:
    void SetUp() override
    {
        StatusUpdateTest::SetUp();
        TavroConfiguration& app = GetConfigurationApp();
        app.StartPipeThread();
        StatusPanelServices services;
        services.updateKeyPath = KeyPath();
        services.runUpdate = [this](const std::vector<std::string>& argv, const wxString&) {
            std::string line = "pkexec";
            std::string command;
            for (const std::string& argument : argv) {
                line += " " + argument;
                command += " '" + argument + "'";
            }
            launched.push_back(line);
            return Run(command) == 0;
        };
        frame = new StatusFrame(*app.GetPipeThread(), [] {}, std::move(services));
        program = WriteUpdate(Program);
    }
    void TearDown() override
    {
        frame->GetPanel().GetTrayIcon().RemoveIcon();
        ConfTest::TearDown();
    }
    void Announce(std::int64_t version, bool required)
    {
        const UpdatePipeMessage update(version, required, Command(program));
        wxUpdatePipeMessageEvent event(&update);
        frame->GetPanel().OnUpdatePipeMessage(event);
    }
    std::vector<std::string> Dialogs() const
    {
        std::vector<std::string> dialogs;
        for (const std::string& prompt : prompter.Prompts())
            if (prompt.rfind("dialog UpdateDialog", 0) == 0)
                dialogs.push_back(prompt);
        return dialogs;
    }

    StatusFrame* frame = nullptr;
    wxString program;
    std::vector<std::string> launched;
};

TEST_F(StatusUpdateFlowTest, AutomaticUpdatesRunASignedUpdateOncePerProcess)
{
    SetAutoUpdate(true);
    Announce(7, false);
    Announce(7, true);
    const std::string path = root.Posix(Folder + "/" + program.AfterLast(L'\\').utf8_string());
    EXPECT_EQ(launched, std::vector<std::string>{"pkexec " + path + " /quiet"});
    EXPECT_EQ(root.ReadFile("var/lib/ran"), "/quiet\n");
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(StatusUpdateFlowTest, ADismissedOptionalVersionIsNotOfferedAgainButARequiredOneIs)
{
    SetAutoUpdate(false);
    prompter.Answer({wxID_CANCEL, wxID_CANCEL, wxID_CANCEL, wxID_OK});
    Announce(7, false);
    EXPECT_EQ(GetLastIgnoreVersion(), 7);
    Announce(7, false);
    EXPECT_EQ(Dialogs().size(), 1u);
    // A newer optional version is asked about; a required one every time.
    Announce(8, false);
    Announce(8, true);
    EXPECT_EQ(Dialogs().size(), 3u);
    EXPECT_TRUE(launched.empty());
    // Yes runs it.
    Announce(8, true);
    EXPECT_EQ(launched.size(), 1u);
    EXPECT_EQ(root.ReadFile("var/lib/ran"), "/quiet\n");
}

TEST_F(StatusUpdateFlowTest, ANewAnnouncementReplacesTheOpenDialog)
{
    SetAutoUpdate(false);
    bool announcedAgain = false;
    prompter.OnDialog([&](wxDialog&) {
        if (!announcedAgain) {
            announcedAgain = true;
            Announce(9, false);
        }
    });
    // The first dialog's answer no longer counts; the new one's does.
    prompter.Answer({wxID_OK, wxID_CANCEL});
    Announce(8, false);
    EXPECT_EQ(Dialogs().size(), 2u);
    EXPECT_TRUE(launched.empty());
    EXPECT_EQ(GetLastIgnoreVersion(), 9);
}

} // namespace
