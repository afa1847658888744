// Client updates the service announces: which commands the status window
// lets run (only an update laid out in the update folder as the service
// leaves it, whose manifest the installed key signed for a newer version,
// for these bytes and for exactly the command's arguments), and when (at
// once and only once with automatic updates, else after the user's yes,
// never again for a dismissed optional version). A run goes through a
// stand-in pkexec first on PATH to the real elevated helper, copied beside
// the test's key, which checks again and runs a copy: an update swapped in
// after the window's check does not run. Keys and signatures come from the
// openssl program.
#include "client/pipe/pipe_events.h"
#include "client/pipe/wx_pipe_client_thread.h"
#include "client/settings/option_accessors.h"
#include "conf/app/tavro_configuration.h"
#include "runtime/folders/data_files.h"
#include "runtime/pipe/pipe_messages.h"
#include "status/app/status_frame.h"
#include "status/app/status_panel.h"
#include "status/app/status_settings.h"
#include "status/app/tray_icon.h"
#include "status/app/update_command.h"
#include "tests/conf/conf_fixture.h"
#include "tests/support/programs.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/update_publisher.h"

#include <wx/log.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

const std::string Folder = "var/lib/vantor-updates";
const wxString WindowsFolder = L"C:\\var\\lib\\vantor-updates\\";

class StatusUpdateTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        ASSERT_EQ(GetUpdateFolder() + L"\\", WindowsFolder);
        mkdir(root.Posix("var/lib").c_str(), 0755);
        ASSERT_EQ(mkdir(root.Posix(Folder).c_str(), 0755), 0);
        mkdir(root.Posix("programs").c_str(), 0755);
        publisher = std::make_unique<UpdatePublisher>(root.Posix("publisher"), root.Posix("programs/update-key.pem"));
        other = std::make_unique<UpdatePublisher>(root.Posix("other"), root.Posix("other-key.pem"));
    }

    // An update that notes its arguments in the file "ran".
    std::string Program(const std::string& note = "") const
    {
        return "#!/bin/sh\n# " + note + "\necho \"$@\" >> '" + root.Posix("ran") + "'\n";
    }

    // Lays contents out with manifest and signature in folder as the
    // service leaves an update; its Windows path.
    wxString Publish(const std::string& contents, const std::string& manifest, const std::string& signature,
                     const std::string& folder = Folder) const
    {
        const std::string name = "vantor-update-" + ComputeSha256Hex(manifest).utf8_string() + ".sh";
        for (const auto& [suffix, bytes, mode] : {std::tuple(std::string(), contents, 0555),
                                                  {".manifest", manifest, 0444},
                                                  {".manifest.sig", signature, 0444}}) {
            root.WriteFile(folder + "/" + name + suffix, bytes);
            chmod(root.Posix(folder + "/" + name + suffix).c_str(), mode_t(mode));
        }
        wxString windowsFolder(folder);
        windowsFolder.Replace("/", "\\");
        return L"C:\\" + windowsFolder + L"\\" + wxString::FromUTF8(name);
    }
    wxString PublishSigned(const std::string& contents, const std::string& version = "9.8.7.6",
                           const std::vector<std::string>& arguments = {"/quiet"}) const
    {
        const std::string manifest = UpdatePublisher::Manifest("vantor-setup.sh", version, contents, arguments);
        return Publish(contents, manifest, publisher->Sign(manifest));
    }

    static wxString Command(const wxString& program) { return L"\"" + program + L"\" /quiet"; }
    wxString KeyPath() const { return L"C:\\programs\\update-key.pem"; }
    std::string Posix(const wxString& windowsPath) const
    {
        wxString below = windowsPath.Mid(3);
        below.Replace("\\", "/");
        return root.Posix(below.utf8_string());
    }

    std::unique_ptr<UpdatePublisher> publisher;
    std::unique_ptr<UpdatePublisher> other;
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

TEST_F(StatusUpdateTest, OnlyTheSignedReleaseWithItsOwnArgumentsPasses)
{
    RecordingLog logged;
    const wxString good = PublishSigned(Program());
    EXPECT_EQ(CheckUpdateCommand(Command(good), KeyPath()), good) << logged.text;

    const auto manifest = [this](const std::string& note) {
        return UpdatePublisher::Manifest("vantor-setup.sh", "9.8.7.6", Program(note));
    };
    mkdir(root.Posix("var/lib/elsewhere").c_str(), 0755);
    // The good update's files under a name that is not its manifest's.
    const wxString misnamed = WindowsFolder + L"vantor-update-" + wxString('0', 64) + L".sh";
    for (const char* suffix : {"", ".manifest", ".manifest.sig"})
        std::filesystem::copy_file(Posix(good) + suffix, Posix(misnamed) + suffix);
    const struct {
        const char* what;
        wxString command;
        const char* reason;
    } refused[] = {
        {"an older signed release", Command(PublishSigned(Program("old"), "1.0.0.0")), "is not newer"},
        {"the installed release", Command(PublishSigned(Program("same"), "1.0.0.1")), "is not newer"},
        {"the signature of another file",
         Command(Publish(Program("swapped"), manifest("signed"), publisher->Sign(manifest("signed")))),
         "not the one its manifest names"},
        {"arguments added", Command(good) + L" /evil", "not the signed ones"},
        {"arguments dropped", L"\"" + good + L"\"", "not the signed ones"},
        {"an argument changed", L"\"" + good + L"\" \"/quiet \"", "not the signed ones"},
        {"an argument the branding does not allow",
         L"\"" + PublishSigned(Program("evil"), "9.8.7.6", {"/evil"}) + L"\" /evil", "is not allowed"},
        {"unsigned", Command(Publish(Program("unsigned"), manifest("unsigned"), "")), "signature does not verify"},
        {"signed by another key", Command(Publish(Program("other"), manifest("other"), other->Sign(manifest("other")))),
         "signature does not verify"},
        {"edited after signing",
         Command(Publish(Program("edited"), manifest("edited") + "argument /quiet\n",
                         publisher->Sign(manifest("edited")))),
         "signature does not verify"},
        {"outside the update folder",
         Command(Publish(Program("outside"), manifest("outside"), publisher->Sign(manifest("outside")),
                         "var/lib/elsewhere")),
         "not a downloaded update"},
        {"not named for its manifest", Command(misnamed), "not named for its manifest"},
        {"through a shell", L"/bin/sh -c \"" + good + L"\"", "not a downloaded update"},
    };
    for (const auto& entry : refused) {
        logged.text.clear();
        EXPECT_TRUE(CheckUpdateCommand(entry.command, KeyPath()).empty()) << entry.what;
        EXPECT_NE(logged.text.find("Not running update command " + entry.command), wxString::npos) << entry.what;
        EXPECT_NE(logged.text.find(entry.reason), wxString::npos) << entry.what << ": " << logged.text;
    }

    // A folder others may write: whatever is in it could have been swapped.
    chmod(root.Posix(Folder).c_str(), 0777);
    EXPECT_TRUE(CheckUpdateCommand(Command(good), KeyPath()).empty());
    chmod(root.Posix(Folder).c_str(), 0755);
    // A key others may write is no key.
    chmod(root.Posix("programs/update-key.pem").c_str(), 0666);
    EXPECT_TRUE(CheckUpdateCommand(Command(good), KeyPath()).empty());
}

// The window with the real start of an update: the stand-in pkexec notes
// its arguments in "pkexec-calls" and starts the elevated helper, a copy of
// the build's beside the test's key and the tests' branding module.
class StatusUpdateFlowTest : public StatusUpdateTest {
protected:
    void SetUp() override
    {
        StatusUpdateTest::SetUp();
        for (const char* name : {"../vantorupdate", "oem.dll"})
            std::filesystem::copy_file(ProgramPath(name),
                                       root.Posix("programs/" + std::filesystem::path(name).filename().string()));
        UpdatePublisher::WriteStandInPkexec(root.Posix("stand-ins"), root.Posix("pkexec-calls"));
        path = std::make_unique<ScopedEnvironmentVariable>("PATH", root.Posix("stand-ins") + ":" + std::getenv("PATH"));
        TavroConfiguration& app = GetConfigurationApp();
        app.StartPipeThread();
        StatusPanelServices services;
        services.updateKeyPath = KeyPath();
        services.runUpdate = [](const wxString& update, const wxString& command) {
            return RunElevatedUpdate(L"C:\\programs\\vantorupdate", update, command);
        };
        frame = new StatusFrame(*app.GetPipeThread(), [] {}, std::move(services));
        program = PublishSigned(Program());
    }
    void TearDown() override
    {
        frame->GetPanel().GetTrayIcon().RemoveIcon();
        path.reset();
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
    std::string Read(const std::string& name) const
    {
        return std::filesystem::exists(root.Posix(name)) ? root.ReadFile(name) : std::string();
    }
    // Waits until the update ran and the helper is done: its copy of the
    // update is gone (the folder is empty before the copy is made, too).
    bool UpdateRan() const
    {
        return Pump([this] {
            std::error_code error;
            return !Read("ran").empty() && std::filesystem::is_empty(root.Posix(Folder + "/run"), error) && !error;
        });
    }
    std::string ExpectedCall() const { return root.Posix("programs/vantorupdate") + " " + Posix(program) + "\n"; }

    StatusFrame* frame = nullptr;
    wxString program;
    std::unique_ptr<ScopedEnvironmentVariable> path;
};

TEST_F(StatusUpdateFlowTest, AutomaticUpdatesRunASignedUpdateOncePerProcess)
{
    SetAutoUpdate(true);
    Announce(7, false);
    Announce(7, true);
    ASSERT_TRUE(UpdateRan());
    EXPECT_EQ(Read("pkexec-calls"), ExpectedCall());
    EXPECT_EQ(Read("ran"), "/quiet\n");
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(StatusUpdateFlowTest, AnUpdateSwappedAfterTheWindowsCheckDoesNotRun)
{
    RecordingLog logged;
    root.WriteFile("swap.sh", Program("swapped in"));
    chmod(root.Posix("swap.sh").c_str(), 0555);
    const ScopedEnvironmentVariable swap("SWAP_UPDATE", root.Posix("swap.sh"));
    SetAutoUpdate(true);
    Announce(7, false);
    ASSERT_TRUE(Pump([&] { return logged.text.Contains("exit code 1"); })) << logged.text;
    EXPECT_EQ(Read("pkexec-calls"), ExpectedCall());
    EXPECT_EQ(root.ReadFile(Folder + "/" + program.AfterLast(L'\\').utf8_string()), Program("swapped in"));
    EXPECT_EQ(Read("ran"), "");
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
    EXPECT_EQ(Read("pkexec-calls"), "");
    // Yes runs it.
    Announce(8, true);
    ASSERT_TRUE(UpdateRan());
    EXPECT_EQ(Read("pkexec-calls"), ExpectedCall());
    EXPECT_EQ(Read("ran"), "/quiet\n");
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
    EXPECT_EQ(Read("pkexec-calls"), "");
    EXPECT_EQ(GetLastIgnoreVersion(), 9);
}

} // namespace
