#include "tests/conf/conf_fixture.h"

#include "conf/app/tavro_configuration.h"
#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/process_section.h"
#include "tests/conf/support/screen_capture.h"

#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

void ConfTest::SetUp()
{
    static const bool loaded = [] {
        LoadBrandingLibrary();
        InitBrandingInfo();
        return GetBrandingLibrary() != nullptr;
    }();
    ASSERT_TRUE(loaded) << "no branding module beside the test program";
    ClearCachedFolders();
    DeleteSettingsSections();
    // Each test's paths are its own machine's.
    GetConfigurationApp().GetStatCache().Reset();
    wxRegKey key(GetSettingsRegistryPath());
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.SetValue(L"ConfigPath", L"C:\\etc\\vantor"));
    ASSERT_TRUE(key.SetValue(L"DataPath", L"C:\\var\\lib\\vantor"));
    root.WriteFile("etc/vantor/.keep", "");
    root.WriteFile("var/lib/vantor/.keep", "");
    SetPrompter(&prompter);
}

void ConfTest::TearDown()
{
    DestroyTopLevelWindows();
    GetConfigurationApp().StopPipeThread();
    SetPrompter(nullptr);
    ClearCachedFolders();
    DeleteSettingsSections();
}

void ConfTest::SetOption(const wchar_t* name, long value)
{
    wxRegKey key(GetSettingsRegistryPath() + L"\\options");
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.SetValue(name, value));
}

void ConfTest::SetState(const wchar_t* name, long value)
{
    wxRegKey key(GetSettingsRegistryPath() + L"\\state");
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.SetValue(name, value));
}

void ConfTest::SetCache(const wchar_t* name, const wchar_t* value)
{
    wxRegKey key(GetSettingsRegistryPath() + L"\\cache");
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.SetValue(name, wxString(value)));
}

long ConfTest::GetState(const wchar_t* name)
{
    wxRegKey key(GetSettingsRegistryPath() + L"\\state");
    long value = -1;
    return key.QueryValue(name, &value) ? value : -1;
}

bool ConnectPipeToService()
{
    TavroConfiguration& app = GetConfigurationApp();
    app.StartPipeThread();
    return Pump([&app] { return app.GetPipeThread()->IsServiceConnected(); });
}

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    bool reached = done();
    if (reached)
        return true;
    // A loop of its own, so that handlers may yield or open loops as they do
    // under the program's main loop.
    wxGUIEventLoop loop;
    wxTimer check;
    // A handler may run a loop of its own meanwhile: ours ends once it is
    // the running one again.
    check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        reached = reached || done();
        if ((reached || std::chrono::steady_clock::now() >= end) && wxEventLoopBase::GetActive() == &loop)
            loop.Exit();
    });
    check.Start(5);
    loop.Run();
    check.Stop();
    return reached;
}

void PumpFor(std::chrono::milliseconds time)
{
    Pump([] { return false; }, time);
}

bool ClickAt(const wxPoint& target)
{
    wxUIActionSimulator mouse;
    mouse.MouseMove(target);
    if (!Pump([&] { return wxGetMousePosition() == target; }))
        return false;
    return mouse.MouseClick();
}

namespace {

// Sees a window's paint events before the window does.
struct PaintWatcher : wxEvtHandler {
    PaintWatcher() { Bind(wxEVT_PAINT, &PaintWatcher::OnPaint, this); }
    void OnPaint(wxPaintEvent& event)
    {
        painted = true;
        event.Skip();
    }
    bool painted = false;
};

} // namespace

wxImage Capture(wxWindow* window)
{
    // The window's next paint, then a while for the toolkit to hand it to the server.
    // The whole top-level window is drawn anew: a child refreshed alone is
    // not always composed onto the screen.
    PaintWatcher watcher;
    window->PushEventHandler(&watcher);
    wxGetTopLevelParent(window)->Refresh();
    Pump([&] { return watcher.painted; }, std::chrono::seconds(10));
    window->PopEventHandler();
    PumpFor(std::chrono::milliseconds(150));
    wxWindow* top = wxGetTopLevelParent(window);
    const wxPoint topOrigin = top->ClientToScreen(wxPoint(0, 0));
    const wxImage whole = CaptureScreen(wxRect(topOrigin, top->GetClientSize()));
    const wxRect area(window->ClientToScreen(wxPoint(0, 0)) - topOrigin, window->GetClientSize());
    return whole.GetSubImage(area.Intersect(wxRect(whole.GetSize())));
}

std::string PixelText(const wxImage& image, int x, int y)
{
    return ColourText(wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)));
}

std::string ColourText(const wxColour& colour)
{
    return std::to_string(colour.Red()) + "," + std::to_string(colour.Green()) + "," + std::to_string(colour.Blue());
}

void DestroyTopLevelWindows()
{
    for (wxWindow* window : wxTopLevelWindows)
        window->Destroy();
    Pump([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(10));
    // The server takes the windows off the screen a little later.
    PumpFor(std::chrono::milliseconds(200));
}
