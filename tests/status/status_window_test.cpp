// The status window and its tray icon in this process: hiding instead of
// closing, the window commands, the tray host's icon with its menu,
// states and balloons.
#include "client/desktop/window_handles.h"
#include "client/pipe/config_pipe_client.h"
#include "client/settings/option_accessors.h"
#include "conf/app/tavro_configuration.h"
#include "runtime/settings/settings_section.h"
#include "status/app/status_frame.h"
#include "status/app/status_panel.h"
#include "status/app/tray_icon.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/status/desktop_services.h"

#include <wx/menu.h>
#include <wx/uiaction.h>

#include <sstream>

namespace {

using namespace std::chrono_literals;

class StatusWindowTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        service.Start();
        TavroConfiguration& app = GetConfigurationApp();
        app.StartPipeThread();
        ASSERT_TRUE(Pump([&app] { return app.GetPipeThread()->IsServiceConnected(); }));
        frame = new StatusFrame(*app.GetPipeThread(), [this] { ++historyWindowsDestroyed; });
    }
    TrayIcon& Tray() { return frame->GetPanel().GetTrayIcon(); }
    LPARAM OwnHandle() { return LPARAM(reinterpret_cast<std::uintptr_t>(GetWindowHandle(frame))); }
    std::uint32_t Number() { return GetWindowNumber(GetWindowHandle(frame)); }

    FakeService service;
    StatusFrame* frame = nullptr;
    int historyWindowsDestroyed = 0;
};

TEST_F(StatusWindowTest, ClosingAndMinimisingHideTheWindowAndTheTrayStays)
{
    EXPECT_EQ(frame->GetTitle(), "t1040[t1001|1.0.0.1]");
    EXPECT_FALSE(frame->IsShown());
    frame->ShowWindow();
    ASSERT_TRUE(Pump([&] { return frame->IsShown(); }));
    frame->Close();
    EXPECT_FALSE(frame->IsShown());
    frame->ShowWindow();
    // No window manager here minimises: the frame gets what one would send.
    wxIconizeEvent minimised(frame->GetId(), true);
    frame->ProcessWindowEvent(minimised);
    EXPECT_FALSE(frame->IsShown());
    // Hidden, not gone: the tray icon stays.
    EXPECT_TRUE(Tray().IsIconInstalled());
    EXPECT_FALSE(frame->IsBeingDeleted());
}

TEST_F(StatusWindowTest, WindowCommandsActOnlyForTheFramesOwnHandle)
{
    // Another handle, another code: nothing.
    DispatchWindowMessage(Number(), WM_COMMAND, WPARAM(ShowNotifyCode) << 16, OwnHandle() + 1);
    DispatchWindowMessage(Number(), WM_COMMAND, WPARAM(7) << 16, OwnHandle());
    EXPECT_FALSE(frame->IsShown());
    DispatchWindowMessage(Number(), WM_COMMAND, WPARAM(ShowNotifyCode) << 16, OwnHandle());
    EXPECT_TRUE(frame->IsShown());
    DispatchWindowMessage(Number(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(frame->IsShown());
    EXPECT_EQ(service.Received(), std::vector<std::string>());

    // Close: the backup is stopped, the tray icon removed, both windows go.
    DispatchWindowMessage(Number(), WM_COMMAND, WPARAM(CloseNotifyCode) << 16, OwnHandle());
    EXPECT_TRUE(service.WaitFor("plain 1"));
    EXPECT_FALSE(Tray().IsIconInstalled());
    EXPECT_EQ(historyWindowsDestroyed, 1);
    EXPECT_TRUE(Pump([] { return FindTopLevel<StatusFrame>() == nullptr; }));
}

// The menu's items as "<id> <label>" with "checked" and "disabled" marks.
std::vector<std::string> MenuItems(TrayIcon& tray)
{
    std::unique_ptr<wxMenu> menu(tray.CreatePopupMenu());
    std::vector<std::string> items;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) {
            items.push_back("-");
            continue;
        }
        std::ostringstream text;
        text << item->GetId() << " " << item->GetItemLabelText().utf8_string();
        if (item->IsCheckable())
            text << (item->IsChecked() ? " checked" : " unchecked");
        if (!item->IsEnabled())
            text << " disabled";
        items.push_back(text.str());
    }
    return items;
}

TEST_F(StatusWindowTest, TrayMenuFollowsTheSuspendOption)
{
    EXPECT_EQ(MenuItems(Tray()), (std::vector<std::string>{"102 t1109", "-", "103 t1110", "104 t1111 unchecked", "-",
                                                           std::to_string(wxID_ABOUT) + " t1112"}));
    // Suspending stops the running backup, then sets the option.
    wxCommandEvent suspend(wxEVT_MENU, TrayIcon::SuspendId);
    Tray().ProcessEvent(suspend);
    EXPECT_TRUE(service.WaitFor("plain 1"));
    EXPECT_TRUE(GetSuspend());
    EXPECT_EQ(MenuItems(Tray())[3], "104 t1111 checked");
    // Resuming sends nothing.
    Tray().ProcessEvent(suspend);
    EXPECT_FALSE(GetSuspend());
    EXPECT_EQ(service.Received(), std::vector<std::string>{"plain 1"});
    // Forced by the server configuration: greyed.
    SettingsSection& options = GetOptionsSection();
    ASSERT_TRUE(options.SetInt(options.GetForcedKey(), L"options.suspend", 1));
    EXPECT_EQ(MenuItems(Tray())[3], "104 t1111 unchecked disabled");
}

TEST_F(StatusWindowTest, BusyCyclesTheEightFramesWithoutResettingTheCounter)
{
    // An icon of its own: the service's events drive the panel's.
    TrayIcon tray(*frame, *GetConfigurationApp().GetPipeThread());
    EXPECT_EQ(tray.GetFrameCount(), 8u);
    tray.SetIconState(TrayIcon::BusyState);
    ASSERT_TRUE(Pump([&] { return tray.GetFrameCounter() >= 10; }));
    tray.SetIconState(TrayIcon::IdleState);
    const int stopped = tray.GetFrameCounter();
    PumpFor(600ms);
    EXPECT_EQ(tray.GetFrameCounter(), stopped);
    tray.SetIconState(TrayIcon::BusyState);
    ASSERT_TRUE(Pump([&] { return tray.GetFrameCounter() > stopped; }));
    EXPECT_EQ(tray.GetFrameCounter(), stopped + 1);
    tray.RemoveIcon();
    // Display changes load the icons again: still eight frames.
    for (int i = 0; i < 2; ++i) {
        wxDisplayChangedEvent changed;
        frame->ProcessWindowEvent(changed);
    }
    EXPECT_EQ(Tray().GetFrameCount(), 8u);
}

TEST_F(StatusWindowTest, TheIconIsEmbeddedInTheTrayHost)
{
    Tray().RemoveIcon();
    TrayHost host;
    ASSERT_TRUE(host.Start());
    // An icon made while a host runs docks at once.
    auto* docked = new StatusFrame(*GetConfigurationApp().GetPipeThread(), [] {});
    ASSERT_NE(host.Window(), 0u);
    EXPECT_TRUE(Pump([&] { return docked->GetPanel().GetTrayIcon().IsIconInstalled() && DockedIcons(host.Window()) == 1; }))
        << DockedIcons(host.Window());
    docked->GetPanel().GetTrayIcon().RemoveIcon();
    EXPECT_FALSE(docked->GetPanel().GetTrayIcon().IsIconInstalled());
}

// The toolkit turns the icon's activation, a single left click under the
// tray host, into the double-click event the window is bound to.
TEST_F(StatusWindowTest, ActivatingTheDockedIconShowsTheWindow)
{
    Tray().RemoveIcon();
    TrayHost host;
    ASSERT_TRUE(host.Start());
    auto* docked = new StatusFrame(*GetConfigurationApp().GetPipeThread(), [] {});
    ASSERT_TRUE(Pump([&] { return DockedIcons(host.Window()) == 1; }));
    int doubleClicks = 0;
    docked->GetPanel().GetTrayIcon().Bind(wxEVT_TASKBAR_LEFT_DCLICK, [&doubleClicks](wxTaskBarIconEvent& event) {
        ++doubleClicks;
        event.Skip();
    });
    std::pair<int, int> centre{-1, -1};
    ASSERT_TRUE(Pump([&] { return (centre = ShowDockedIcon(host.Window())).first >= 0; }));
    EXPECT_FALSE(docked->IsShown());
    wxUIActionSimulator mouse;
    mouse.MouseMove(centre.first, centre.second);
    mouse.MouseClick();
    EXPECT_TRUE(Pump([&] { return docked->IsShown(); }));
    EXPECT_EQ(doubleClicks, 1);
    docked->GetPanel().GetTrayIcon().RemoveIcon();
}

// The notice windows of this process shown now. (Asked of the process: while
// one is shown the toolkit holds the X server for other clients.)
int ShownNotices()
{
    int shown = 0;
    for (wxWindow* window : wxTopLevelWindows)
        shown += window->IsShown() && window->GetLabel() == "Notice" ? 1 : 0;
    return shown;
}

TEST_F(StatusWindowTest, BalloonsAreDesktopNotificationsOrANoticeWindow)
{
    NotificationBus bus;
    ASSERT_TRUE(bus.Start(root.Path(), true));
    Tray().RemoveIcon();
    EXPECT_FALSE(Tray().ShowBalloon("text", "title", true));
    Tray().UpdateIcon();
    const wxString title = wxString('T', 80);
    const wxString text = wxString('x', 300);
    EXPECT_TRUE(Tray().ShowBalloon(text, title, true));
    const std::vector<std::string> calls = bus.WaitForNotifications(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::string(63, 'T') + "|" + std::string(255, 'x') + "|15000");
    EXPECT_EQ(ShownNotices(), 0);

    // Without the daemon: a notice window of our own, once.
    bus.StopDaemon();
    EXPECT_TRUE(Tray().ShowBalloon("second", "title", false));
    EXPECT_TRUE(Pump([] { return ShownNotices() == 1; }));
    // An empty balloon closes it.
    EXPECT_TRUE(Tray().ShowBalloon("", "", false));
    EXPECT_TRUE(Pump([] { return ShownNotices() == 0; }));
    EXPECT_EQ(bus.WaitForNotifications(2, 0ms).size(), 2u);
}

} // namespace
