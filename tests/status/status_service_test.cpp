// The status window against the service as it ships: the host program of
// the build, the change-tracking daemon and the reference server as the
// backup servers. The window follows a backup to its end, and its
// start-or-stop button stops a run under way, which the history keeps as
// stopped by the user (read by the sqlite3 program). A client update the
// servers offer runs once, through a stand-in pkexec, by the elevated
// helper, all beside a key the test made. A run the servers fail reaches a
// user whose window is hidden: notified, the window shown, the tray red.
#include "conf/app/tavro_configuration.h"
#include "client/pipe/pipe_events.h"
#include "client/pipe/wx_pipe_client_thread.h"
#include "platform/drives/drive_map.h"
#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/text/sha1_hex.h"
#include "client/settings/option_accessors.h"
#include "status/app/status_frame.h"
#include "status/app/status_panel.h"
#include "status/app/update_command.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/conf/support/real_service_fixture.h"
#include "tests/stores/backup_set_fixture.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/update_publisher.h"
#include "tests/status/desktop_services.h"
#include "status/app/tray_icon.h"

#include <wx/button.h>

#include <filesystem>
#include <random>

namespace {

using namespace std::chrono_literals;

class StatusServiceTest : public RealServiceTest {
protected:
    void SetUp() override
    {
        RealServiceTest::SetUp();
        server->WriteAccount(QualifyUsername(L"ann"), "\"quota\": 1000000, \"used\": 0, \"encryption\": \"0\"");
        ASSERT_TRUE(SetConfigured());
        ASSERT_TRUE(SetUsername(L"ann"));
        ASSERT_TRUE(SetPassword(L"secret"));
        ASSERT_TRUE(SetEncryptionType(0));
        // The test machine's network is no matter here: no network line
        // in place of the last backup's.
        SetOption(L"ignorenla", 1);
        root.WriteFile("data/notes.txt", "status window\n");
        ASSERT_TRUE(AddBackupSet(L"6a1d0e93-52b7-4c8f-9e20-7b3f41c5d806", L"Data", L"C:\\data"));
    }

    void TearDown() override
    {
        RealServiceTest::TearDown();
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            WaitProgram(daemon, daemonErrors);
        }
    }

    // The daemon, the service (the build's, or servicePrograms/vantorbackup),
    // and the window shown, connected to it.
    void StartAll(StatusPanelServices services = {}, const std::string& servicePrograms = "")
    {
        daemon = StartProgram(ProgramPath("../vantorfilter"), {}, &daemonErrors);
        ASSERT_GT(daemon, 0);
        if (servicePrograms.empty())
            StartService();
        else
            StartService(servicePrograms + "/vantorbackup");
        TavroConfiguration& app = GetConfigurationApp();
        app.StartPipeThread();
        ASSERT_TRUE(Pump([&app] { return app.GetPipeThread()->IsServiceConnected(); }));
        frame = new StatusFrame(*app.GetPipeThread(), [] {}, std::move(services));
        app.SetTopWindow(frame);
        wxServiceConnectionEvent connected(0);
        frame->ProcessWindowEvent(connected);
        frame->ShowWindow();
        ASSERT_TRUE(Pump([&] { return frame->IsShownOnScreen() && StartStop().IsEnabled(); }));
    }

    // Bits per second; the 64-bit values are kept as text.
    static void SetSpeedCap(const wchar_t* cap)
    {
        wxRegKey options(GetSettingsRegistryPath() + L"\\options");
        ASSERT_TRUE(options.Create());
        ASSERT_TRUE(options.SetValue(L"speedcap", cap));
    }

    const StatusDisplay& Display() { return frame->GetPanel().GetDisplay(); }
    wxButton& StartStop()
    {
        return *static_cast<wxButton*>(frame->GetPanel().FindWindow(StatusPanel::StartStopButtonId));
    }

    // The result of the newest run in the history, as the sqlite3 program reads it.
    static std::string NewestHistoryResult()
    {
        std::string stateDb;
        EXPECT_TRUE(ToPosixPath(GetDataFilePath(0).ToStdWstring(), stateDb));
        return SqliteOutput(stateDb, "SELECT result FROM history ORDER BY backup_id DESC LIMIT 1;\n");
    }

    StatusFrame* frame = nullptr;
    pid_t daemon = -1;
    int daemonErrors = -1;
};

TEST_F(StatusServiceTest, TheWindowFollowsABackupItStartedToItsEnd)
{
    SetSpeedCap(L"-1");
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_TRUE(Click(&StartStop()));
    ASSERT_TRUE(Pump([&] { return Display().title == "t1080"; }, 60s)) << Display().title;
    EXPECT_EQ(Display().startStopLabel, "t1107");
    // The end: the last backup is the one just made, and no error shows.
    ASSERT_TRUE(Pump([&] { return Display().title.StartsWith("t1060["); }, 300s)) << Display().title;
    EXPECT_EQ(Display().startStopLabel, "t1041");
    EXPECT_FALSE(Display().errorShown) << Display().errorLabel;
    EXPECT_TRUE(StartStop().IsEnabled());
    EXPECT_EQ(NewestHistoryResult(), "0\n");
}

TEST_F(StatusServiceTest, ARunTheServersFailIsNotifiedAndShownWithTheWindowHidden)
{
    NotificationBus bus;
    ASSERT_TRUE(bus.Start(root.Path(), true));
    // Only the end's notification: none at the start, and no quota alert.
    SetProgress(false);
    SetNotify(true);
    SetQuotaWarn(false);
    server->Write("data.json", R"({"refuse": {"backup": "error:10 quota"}})");
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_TRUE(Click(&StartStop()));
    ASSERT_TRUE(Pump([&] { return frame->GetPanel().GetTrayIcon().GetIconState() == TrayIcon::BusyState; }, 60s));
    // The user hides the window while the run goes on.
    ASSERT_TRUE(Click(static_cast<wxButton*>(frame->GetPanel().FindWindow(StatusPanel::HideButtonId))));
    ASSERT_TRUE(Pump([&] { return !frame->IsShown(); }));
    ASSERT_TRUE(Pump([&] { return frame->IsShown(); }, 300s));
    EXPECT_EQ(frame->GetPanel().GetTrayIcon().GetIconState(), TrayIcon::ErrorState);
    EXPECT_TRUE(Display().errorShown);
    const std::vector<std::string> calls = bus.WaitForNotifications(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "t1865[t1002]|t1402[t1002]|15000");
    EXPECT_EQ(NewestHistoryResult(), "10\n");
}

TEST_F(StatusServiceTest, TheStartStopButtonStopsARunUnderWay)
{
    // A slow upload of a file that does not compress: the run is still
    // sending when the button is pressed.
    SetSpeedCap(L"100000");
    std::mt19937 random(58);
    std::string noise(1 << 20, '\0');
    for (char& byte : noise)
        byte = char(random());
    root.WriteFile("data/noise.bin", noise);
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_TRUE(Click(&StartStop()));
    ASSERT_TRUE(Pump([&] { return Display().sendingShown && Display().sending.file == "t1097[noise.bin]"; }, 120s))
        << Display().sending.file;
    EXPECT_EQ(Display().title, "t1080");
    EXPECT_TRUE(Display().sending.percentage.StartsWith("t1095[")) << Display().sending.percentage;

    ASSERT_TRUE(Click(&StartStop()));
    ASSERT_TRUE(Pump([&] { return Display().startStopLabel == "t1041"; }, 60s)) << Display().startStopLabel;
    // Stopped by the user: said in the time line, not as an error.
    EXPECT_TRUE(Display().timeLine.StartsWith("t1069[")) << Display().timeLine;
    EXPECT_FALSE(Display().errorShown) << Display().errorLabel;
    EXPECT_EQ(NewestHistoryResult(), "-9\n");
}

TEST_F(StatusServiceTest, AnUpdateTheServersOfferRunsOnceThroughTheElevatedSide)
{
    // The service and the helper as installed, beside the test's key.
    const std::string programs = root.Posix("programs");
    std::filesystem::create_directories(programs);
    for (const char* name : {"vantorbackup", "libbackup.so", "oem.dll", "proxy_script_host", "vantorupdate"})
        std::filesystem::copy_file(ProgramPath(std::string("../") + name), programs + "/" + name);
    const UpdatePublisher publisher(root.Posix("publisher"), programs + "/update-key.pem");
    UpdatePublisher::WriteStandInPkexec(root.Posix("stand-ins"), root.Posix("pkexec-calls"));
    const ScopedEnvironmentVariable path("PATH", root.Posix("stand-ins") + ":" + std::getenv("PATH"));

    const std::string body = "#!/bin/sh\necho \"$@\" >> '" + root.Posix("ran") + "'\n";
    const std::string manifest = UpdatePublisher::Manifest("vantor-setup.sh", "9.8.7.6", body);
    server->Write("updates/vantor-setup.sh", body);
    server->Write("updates/vantor-setup.sh.manifest", manifest);
    server->Write("updates/vantor-setup.sh.manifest.sig", publisher.Sign(manifest));
    server->Write("config.json", "{\"update_required\": \"1\", \"latest_client_version\": \"9.8.7.6\", "
                                 "\"update_url\": \"https://localhost:" +
                                     std::to_string(server->Port()) +
                                     "/updates/vantor-setup.sh\", \"update_command\": \"\\\"%1\\\" /quiet\", "
                                     "\"update_hash\": \"" +
                                     ComputeSha1HexOfText(wxString::FromUTF8(body)).utf8_string() + "\"}");
    SetAutoUpdate(true);
    StatusPanelServices services;
    services.updateKeyPath = L"C:\\programs\\update-key.pem";
    services.runUpdate = [](const wxString& update, const wxString& command) {
        return RunElevatedUpdate(L"C:\\programs\\vantorupdate", update, command);
    };
    ASSERT_NO_FATAL_FAILURE(StartAll(std::move(services), programs));

    ASSERT_TRUE(Click(&StartStop()));
    // The helper is done once its copy of the update is gone.
    ASSERT_TRUE(Pump(
        [&] {
            std::error_code error;
            return std::filesystem::exists(root.Posix("ran")) &&
                   std::filesystem::is_empty(root.Posix("var/lib/vantor-updates/run"), error) && !error;
        },
        300s));
    const std::string update = root.Posix("var/lib/vantor-updates/vantor-update-" +
                                          ComputeSha256Hex(manifest).utf8_string() + ".sh");
    EXPECT_EQ(root.ReadFile("pkexec-calls"), programs + "/vantorupdate " + update + "\n");
    EXPECT_EQ(root.ReadFile("ran"), "/quiet\n");
    EXPECT_EQ(NewestHistoryResult(), "15\n");
}

} // namespace
