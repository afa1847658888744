// The status window's panel against the fake service: what it shows of a
// backup, a restore and a lost connection, its start-or-stop button, the
// restore button's ways and the start of a stopped service on its clock;
// how a failed run reaches a user whose window is hidden; the time left of
// an upload on the injected tick.
#include "client/pipe/pipe_events.h"
#include "client/pipe/wx_pipe_client_thread.h"
#include "client/settings/option_accessors.h"
#include "conf/app/tavro_configuration.h"
#include "platform/drives/drive_map.h"
#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"
#include "runtime/pipe/pipe_message_codes.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/settings_section.h"
#include "runtime/settings/state_keys.h"
#include "status/app/status_frame.h"
#include "status/app/status_panel.h"
#include "status/app/tray_icon.h"
#include "stores/state/state_database.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/status/desktop_services.h"
#include "platform/system/tick_count.h"
#include "runtime/results/result_codes.h"
#include "tests/stores/sqlite_cli.h"

#include <wx/button.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

class StatusPanelTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        ASSERT_TRUE(SetConfigured());
        service.Start();
        TavroConfiguration& app = GetConfigurationApp();
        app.StartPipeThread();
        ASSERT_TRUE(Pump([&app] { return app.GetPipeThread()->IsServiceConnected(); }));
        StatusPanelServices services;
        services.clock = [this] { return now; };
        services.startServiceIfStopped = [this] { ++serviceStarts; };
        frame = new StatusFrame(*app.GetPipeThread(), [] {}, std::move(services));
        // As in the status program, events reach it as the top window; a
        // listener besides would see each one twice.
        app.SetTopWindow(frame);
        // Made after the pipe opened: told so as the application's window is.
        wxServiceConnectionEvent connected(0);
        frame->ProcessWindowEvent(connected);
        // The network is there: no network line in the way.
        service.Send(PipeMessage(PipeMessageCode::NetworkState, std::int64_t(1), 1));
    }
    StatusPanel& Panel() { return frame->GetPanel(); }
    const StatusDisplay& Display() { return Panel().GetDisplay(); }
    wxButton& StartStop() { return *static_cast<wxButton*>(Panel().FindWindow(StatusPanel::StartStopButtonId)); }
    // Sends message and waits until the panel shows what pred wants.
    template <typename Condition>
    bool SendAndWait(const PipeMessage& message, Condition done)
    {
        service.Send(message);
        return Pump([&] { return done(); });
    }

    FakeService service;
    StatusFrame* frame = nullptr;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    int serviceStarts = 0;
};

TEST_F(StatusPanelTest, ABackupPlayedThroughShowsItsStagesProgressAndEnd)
{
    SetNotify(true);
    frame->ShowWindow();
    // A run the service started by itself hides the window.
    ASSERT_TRUE(SendAndWait(PipeMessage(PipeMessageCode::BackupStart, std::int64_t(0), 2),
                            [&] { return !frame->IsShown() && Display().title == "t1080"; }));
    EXPECT_EQ(Panel().GetTrayIcon().GetIconState(), TrayIcon::BusyState);
    EXPECT_EQ(Display().startStopLabel, "t1107");
    const struct {
        PipeMessageCode stage;
        const char* description;
    } stages[] = {
        {PipeMessageCode::BackupScanning, "t1086"},
        {PipeMessageCode::BackupSelecting, "t1087"},
        {PipeMessageCode::BackupSyncing, "t1088[t1002]"},
        {PipeMessageCode::ManifestDownload, "t1089"},
        {PipeMessageCode::BackupCheckingStates, "t1090"},
    };
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.description);
        EXPECT_TRUE(SendAndWait(PipeMessage(stage.stage), [&] { return Display().description == stage.description; }))
            << Display().description;
        EXPECT_EQ(Display().timeLine, "");
    }
    // Transfer: totals, a file whose "&" shows once, progress.
    service.Send(PipeMessage(PipeMessageCode::BackupTotals, std::int64_t(1000)));
    service.Send(PipeMessage(PipeMessageCode::SendingFile, wxString("C:\\a & b.txt")));
    ASSERT_TRUE(SendAndWait(PipeMessage(PipeMessageCode::SendProgress, std::int64_t(250)),
                            [&] { return Display().sending.percentage == "t1095[25.0]"; }))
        << Display().sending.percentage;
    EXPECT_TRUE(Display().sendingShown);
    EXPECT_EQ(Display().sending.file, "t1097[C:\\a && b.txt]");
    EXPECT_EQ(Display().sending.gauge, 62);
    // No rate over a minute yet: the time left is unknown.
    EXPECT_EQ(Display().timeLine, "t1083[t1084]");

    // Ends with an error: with "notify" on the window shows it, with its
    // link, and the tray turns to its error image.
    ASSERT_TRUE(SendAndWait(PipeMessage(PipeMessageCode::BackupStop, std::int32_t(10)),
                            [&] { return Display().errorShown; }));
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(Panel().GetTrayIcon().GetIconState(), TrayIcon::ErrorState);
    EXPECT_TRUE(Display().errorLabel.StartsWith("t1151[")) << Display().errorLabel;
    // Ends well: the error and the tray's error image go.
    service.Send(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0)));
    ASSERT_TRUE(SendAndWait(PipeMessage(PipeMessageCode::BackupStop, std::int32_t(0)), [&] {
        return !Display().errorShown && Display().startStopLabel == "t1041";
    }));
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(Panel().GetTrayIcon().GetIconState(), TrayIcon::IdleState);
}

TEST_F(StatusPanelTest, AFailedRunReachesTheUserWhateverTheWindowShows)
{
    NotificationBus bus;
    ASSERT_TRUE(bus.Start(root.Path(), true));
    // No balloon at the start: the notifications counted are the ends'.
    SetProgress(false);
    const struct {
        const char* name;
        std::int32_t result;
        bool windowShown;
        bool notify;
        bool shownAfter;
        const char* notification; // none: null
        int trayState;
    } cases[] = {
        // Hidden ones first: the window is never hidden again once shown.
        {"a partial failure, hidden, notify off", ResultCode::LockedFilesSkipped, false, false, false,
         "t1865[t1002]|t1526[t1002]|15000", TrayIcon::ErrorState},
        {"stopped by the user", CancelCode::User, false, true, false, nullptr, TrayIcon::IdleState},
        {"a success", 0, false, false, false, nullptr, TrayIcon::IdleState},
        {"a failure, hidden, notify on", ResultCode::NoReply, false, true, true, "t1865[t1002]|t1428[t1002]|15000",
         TrayIcon::ErrorState},
        {"a failure in sight", ResultCode::NoReply, true, false, true, nullptr, TrayIcon::ErrorState},
    };
    size_t notified = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetNotify(c.notify);
        if (c.windowShown)
            frame->ShowWindow();
        ASSERT_TRUE(Pump([&] { return frame->IsShownOnScreen() == c.windowShown; }));
        ASSERT_TRUE(SendAndWait(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0)), [&] {
            return Panel().GetTrayIcon().GetIconState() == TrayIcon::BusyState;
        }));
        ASSERT_TRUE(SendAndWait(PipeMessage(PipeMessageCode::BackupStop, c.result),
                                [&] { return Display().startStopLabel == "t1041"; }));
        // Settled on the screen: a show still under way would undo the next hide.
        EXPECT_TRUE(Pump([&] { return frame->IsShownOnScreen() == c.shownAfter; }));
        EXPECT_EQ(Panel().GetTrayIcon().GetIconState(), c.trayState);
        // The tick keeps the state: the error stays until a run ends well.
        Panel().Tick();
        EXPECT_EQ(Panel().GetTrayIcon().GetIconState(), c.trayState);
        notified += c.notification ? 1 : 0;
        // None more than expected: the next case's wait would see it.
        const std::vector<std::string> calls = bus.WaitForNotifications(notified + (c.notification ? 0 : 1),
                                                                        c.notification ? 20s : 500ms);
        ASSERT_EQ(calls.size(), notified);
        if (c.notification)
            EXPECT_EQ(calls.back(), c.notification);
    }
}

TEST_F(StatusPanelTest, AClientNotSetUpPromisesNoBackup)
{
    SetOption(L"ignorenla", 1);
    SetState(L"configured", 0);
    Panel().Tick();
    EXPECT_EQ(Display().title, "t1063[t1002]");
    // No schedule line: the scheduler starts nothing for it.
    EXPECT_EQ(Display().timeLine, "");
    EXPECT_FALSE(StartStop().IsEnabled());
    EXPECT_EQ(Panel().GetTrayIcon().GetIconState(), TrayIcon::ErrorState);

    ASSERT_TRUE(SetConfigured());
    Panel().Tick();
    EXPECT_EQ(Display().title, "t1062");
    EXPECT_TRUE(Display().timeLine.Contains("t107")) << Display().timeLine;
    EXPECT_TRUE(StartStop().IsEnabled());
    EXPECT_EQ(Panel().GetTrayIcon().GetIconState(), TrayIcon::IdleState);
}

// An upload of 120 MB at 1 MB a second after a minute of preparing: the time
// left is the rest at the upload's own rate, and counts down to its end.
TEST_F(StatusPanelTest, TheTimeLeftFollowsTheUploadDownToItsEnd)
{
    DWORD tick = 1000;
    SetTickCountSource([&tick] { return tick; });
    struct RestoreTick {
        ~RestoreTick() { SetTickCountSource({}); }
    } restoreTick;
    // Fed straight to the window, each quarter second a tick: nothing else runs between them.
    const auto feed = [&](const PipeMessage& message) {
        wxPipeMessageEvent event(&message);
        frame->ProcessWindowEvent(event);
    };
    const auto quarter = [&](std::int64_t sent) {
        tick += 250;
        if (sent > 0)
            feed(PipeMessage(PipeMessageCode::SendProgress, sent, 250));
        Panel().Tick();
    };
    feed(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0)));
    feed(PipeMessage(PipeMessageCode::BackupTotals, std::int64_t(120000000)));
    for (int i = 0; i < 240; ++i)
        quarter(0);
    const struct {
        int seconds; // of the upload
        const char* timeLeft;
    } marks[] = {
        {12, "t1083[2 t1169]"}, // 108 s left
        {41, "t1083[2 t1169]"}, // 79 s
        {61, "t1083[1 t1168]"}, // 59 s
        {110, "t1083[1 t1168]"},
    };
    int seconds = 0;
    for (const auto& mark : marks) {
        SCOPED_TRACE(mark.seconds);
        for (; seconds < mark.seconds; ++seconds) {
            for (int i = 0; i < 4; ++i)
                quarter(250000);
        }
        EXPECT_EQ(Display().timeLine, mark.timeLeft);
    }
}

TEST_F(StatusPanelTest, ALostConnectionDisablesTheButtonUntilItComesBack)
{
    ASSERT_TRUE(Pump([&] { return StartStop().IsEnabled(); }));
    service.Stop();
    ASSERT_TRUE(Pump([&] { return !StartStop().IsEnabled(); }));
    EXPECT_EQ(Panel().GetTrayIcon().GetIconState(), TrayIcon::ErrorState);
    EXPECT_EQ(Display().timeLine, "t1047[t1002]") << Display().timeLine;
    service.Start();
    ASSERT_TRUE(Pump([&] { return StartStop().IsEnabled(); }));
    EXPECT_EQ(Panel().GetTrayIcon().GetIconState(), TrayIcon::IdleState);
}

TEST_F(StatusPanelTest, TwoQuickClicksSendOneCommand)
{
    ASSERT_TRUE(Pump([&] { return StartStop().IsEnabled(); }));
    for (int i = 0; i < 2; ++i) {
        wxCommandEvent click(wxEVT_BUTTON, StatusPanel::StartStopButtonId);
        click.SetEventObject(&StartStop());
        if (StartStop().IsEnabled())
            StartStop().GetEventHandler()->ProcessEvent(click);
    }
    EXPECT_TRUE(service.WaitFor("plain 0"));
    EXPECT_EQ(StartStop().GetLabel(), "t1051");
    // Whatever the clicks sent is received before a message sent behind them.
    EXPECT_EQ(service.ReceivedFromUtility("plain 0"), std::vector<std::string>{"plain 0"});
}

TEST_F(StatusPanelTest, AStoppedServiceIsStartedAfterFifteenSecondsThenEveryFiveMinutes)
{
    service.Stop();
    ASSERT_TRUE(Pump([&] { return !StartStop().IsEnabled(); }));
    // The connection's loss counts as its change: five minutes from it.
    Panel().Tick();
    EXPECT_EQ(serviceStarts, 0);
    now += 5min;
    Panel().Tick();
    EXPECT_EQ(serviceStarts, 1);
    now += 4min;
    Panel().Tick();
    EXPECT_EQ(serviceStarts, 1);
    now += 1min;
    Panel().Tick();
    EXPECT_EQ(serviceStarts, 2);
}

TEST_F(StatusPanelTest, TheFirstServiceStartComesFifteenSecondsAfterStart)
{
    // A panel that never connected: its start counts as a change 4:45 ago.
    service.Stop();
    StatusPanelServices services;
    services.clock = [this] { return now; };
    services.startServiceIfStopped = [this] { ++serviceStarts; };
    auto* alone = new StatusFrame(*GetConfigurationApp().GetPipeThread(), [] {}, std::move(services));
    // No service from the start: the tray says so at once.
    EXPECT_EQ(alone->GetPanel().GetTrayIcon().GetIconState(), TrayIcon::ErrorState);
    now += 14s;
    alone->GetPanel().Tick();
    EXPECT_EQ(serviceStarts, 0);
    now += 1s;
    alone->GetPanel().Tick();
    EXPECT_EQ(serviceStarts, 1);
    alone->GetPanel().GetTrayIcon().RemoveIcon();
    alone->Destroy();
}

// Each restore's end shows how it went, counted from state.dat; a restore
// that succeeds clears the error of an earlier restore, not a backup's.
TEST_F(StatusPanelTest, EachRestoresOutcomeIsShownAndALaterSuccessClearsARestoreError)
{
    ASSERT_TRUE(PrepareStateDb());
    std::string state;
    ASSERT_TRUE(ToPosixPath(GetDataFilePath(0).ToStdWstring(), state));
    const auto endRestore = [&](int id, std::int32_t result, int kept, int restored, int notRestored) {
        std::string sql = "INSERT INTO restores(restore_id, request_time, end_time, result, machine_id, machine_alias, "
                          "encryption_key, kept) VALUES (" +
                          std::to_string(id) + ", 1, 2, " + std::to_string(result) + ", '', '', '', " +
                          std::to_string(kept) + ");\n";
        for (int file = 0; file < restored + notRestored; ++file)
            sql += "INSERT INTO restore_files(restore_id, restore_time, manifest_path, file_size, timestamp, ctime, "
                   "attributes, target_path) VALUES (" +
                   std::to_string(id) + ", " + (file < restored ? "3" : "NULL") + ", 'C:\\f', 1, 1, 1, 0, 'C:\\f');\n";
        SqliteOutput(state, sql);
        service.Send(PipeMessage(PipeMessageCode::RestoreStart, std::int64_t(0)));
        service.Send(PipeMessage(PipeMessageCode::RestoreStop, result, std::int64_t(notRestored), 0, wxString()));
    };
    const auto outcomeShown = [&](const wxString& outcome) { return Display().timeLine.EndsWith(outcome); };

    endRestore(1, ResultCode::RestoreFilesSkipped, 0, 2, 1);
    ASSERT_TRUE(Pump([&] { return outcomeShown("t1884[t1898[t1002]]\nt1885[2]\nt1887[1]"); })) << Display().timeLine;
    EXPECT_TRUE(Display().errorShown);
    // Into a folder that held every file: all kept, and the old error goes.
    endRestore(2, ResultCode::Ok, 3, 3, 0);
    ASSERT_TRUE(Pump([&] { return outcomeShown("t1882\nt1885[3]\nt1886[3]"); })) << Display().timeLine;
    EXPECT_FALSE(Display().errorShown);

    // A backup's error outlives a restore that succeeds.
    service.Send(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0)));
    ASSERT_TRUE(SendAndWait(PipeMessage(PipeMessageCode::BackupStop, std::int32_t(ResultCode::QuotaExceeded)),
                            [&] { return Display().errorShown; }));
    endRestore(3, ResultCode::Ok, 0, 1, 0);
    ASSERT_TRUE(Pump([&] { return outcomeShown("t1882\nt1885[1]"); })) << Display().timeLine;
    EXPECT_TRUE(Display().errorShown);
}

TEST_F(StatusPanelTest, RestoreOpensTheConfigurationUtilityWithRestore)
{
    // The recorder stands in for the configuration utility.
    root.WriteFile("programs/recorder", "#!/bin/sh\necho \"$@\" > " + root.Posix("recorded") + "\n");
    chmod(root.Posix("programs/recorder").c_str(), 0755);
    wxRegKey settings(GetSettingsRegistryPath());
    ASSERT_TRUE(settings.Create() && settings.SetValue(L"ConfigApplication", L"C:\\programs\\recorder"));
    wxCommandEvent click(wxEVT_BUTTON, StatusPanel::RestoreButtonId);
    Panel().GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(Pump([&] {
        std::string line;
        std::getline(std::ifstream(root.Posix("recorded")), line);
        return line == "/restore";
    }));
}

} // namespace

// Suspended, the window says no backup ran only while none has: after one
// it shows that backup's lines instead of contradicting them.
using StatusDisplaySuspendedTest = ConfTest;

TEST_F(StatusDisplaySuspendedTest, NoBackupYetOnlyBeforeTheFirst)
{
    const wxDateTime twoDaysAgo = wxDateTime::Now() - wxTimeSpan::Days(2);
    struct Case {
        wxDateTime lastSuccess;
        wxDateTime lastCounting;
        bool saysNoBackupYet;
    };
    for (const Case& c : {Case{wxDateTime(), wxDateTime(), true}, Case{twoDaysAgo, twoDaysAgo, false},
                          Case{wxDateTime(), twoDaysAgo, false}}) {
        StatusPanelState state;
        state.connected = true;
        state.suspended = true;
        state.model.flags = StatusFlag::InternetReachable | StatusFlag::NetworkConnected;
        state.now = wxDateTime::Now();
        state.summary.lastSuccess = c.lastSuccess;
        state.summary.lastCounting = c.lastCounting;
        const StatusDisplay display = ComposeStatusDisplay(state);
        EXPECT_EQ(display.timeLine == "t1078", c.saysNoBackupYet) << display.timeLine;
        EXPECT_EQ(display.tooltip, "t1061");
    }
}

// Not set up, the window says so first, whatever backups ran before.
TEST_F(StatusDisplaySuspendedTest, NotSetUpComesBeforeTheLastBackup)
{
    StatusPanelState state;
    state.connected = true;
    state.model.flags = StatusFlag::InternetReachable | StatusFlag::NetworkConnected;
    state.now = wxDateTime::Now();
    state.summary.lastSuccess = state.summary.lastCounting = state.now - wxTimeSpan::Days(2);
    const StatusDisplay display = ComposeStatusDisplay(state);
    EXPECT_EQ(display.title, "t1063[t1002]");
    EXPECT_TRUE(display.description.StartsWith("t1060[")) << display.description;
    EXPECT_EQ(display.timeLine, "");
    EXPECT_FALSE(display.startStopEnabled);
    EXPECT_EQ(display.trayState, TrayIcon::ErrorState);
}
