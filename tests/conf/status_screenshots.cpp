#include "tests/conf/status_screenshots.h"

#include "client/desktop/branding_images.h"
#include "client/pipe/pipe_events.h"
#include "client/pipe/wx_pipe_client_thread.h"
#include "client/settings/option_accessors.h"
#include "runtime/pipe/pipe_message_codes.h"
#include "runtime/settings/user_info.h"
#include "status/app/about_dialog.h"
#include "status/app/alert_box.h"
#include "status/app/history_frame.h"
#include "status/app/status_frame.h"
#include "status/app/status_panel.h"
#include "status/app/tray_icon.h"
#include "status/app/update_dialog.h"
#include "tests/conf/conf_fixture.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/panel.h>

namespace {

using namespace std::chrono_literals;

bool SaveShown(wxTopLevelWindow* window, const wxString& path, const ScreenshotSaver& save)
{
    // Shown without a modal loop: the picture is all that is wanted.
    window->Show();
    const bool saved = save(window, path);
    window->Destroy();
    return saved;
}

// What the tray shows: the idle, error and eight busy images side by side,
// in a window of their own (a tray host shows no picture of its own here).
bool SaveTrayImages(const wxString& path, const ScreenshotSaver& save)
{
    std::vector<wxIcon> icons;
    for (unsigned id = 2050; id <= 2059; ++id)
        icons.push_back(LoadBrandingIcon(id, SystemSmallIconSize, SystemSmallIconSize));
    const int step = SystemSmallIconSize + 8;
    wxBitmap strip(step * int(icons.size()) + 8, step + 8);
    {
        wxMemoryDC dc(strip);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        for (size_t i = 0; i < icons.size(); ++i) {
            if (icons[i].IsOk())
                dc.DrawIcon(icons[i], 8 + step * int(i), 8);
        }
    }
    auto* frame = new wxFrame(nullptr, wxID_ANY, "tray");
    auto* panel = new wxPanel(frame);
    panel->SetBackgroundColour(*wxWHITE);
    panel->Bind(wxEVT_PAINT, [panel, strip](wxPaintEvent&) {
        wxPaintDC dc(panel);
        dc.DrawBitmap(strip, 0, 0);
    });
    frame->SetClientSize(strip.GetSize());
    return SaveShown(frame, path, save);
}

void Feed(StatusFrame* frame, const PipeMessage& message)
{
    wxPipeMessageEvent event(&message);
    frame->ProcessWindowEvent(event);
}

void Connect(StatusFrame* frame, bool connected)
{
    wxServiceConnectionEvent event(connected ? 0 : 1);
    frame->ProcessWindowEvent(event);
}

// The window in each state the service can put it in: a backup sending,
// its end with an error and its link, a restore, suspended, disconnected.
bool SaveStatusStates(StatusFrame* frame, const std::function<wxString(const char*)>& path,
                      const ScreenshotSaver& save)
{
    using Code = PipeMessageCode;
    Connect(frame, true);
    Feed(frame, PipeMessage(Code::NetworkState, std::int64_t(1), 1));
    Feed(frame, PipeMessage(Code::BackupStart, std::int32_t(0)));
    Feed(frame, PipeMessage(Code::BackupTotals, std::int64_t(734003200)));
    Feed(frame, PipeMessage(Code::PreparedSize, std::int64_t(734003200)));
    Feed(frame, PipeMessage(Code::PreparingFile, wxString("C:\\Users\\ann\\Documents\\Tax & Rent 2026.ods")));
    Feed(frame, PipeMessage(Code::PrepareProgress, std::int64_t(480000000), 1000));
    Feed(frame, PipeMessage(Code::SendingFile, wxString("C:\\Users\\ann\\Pictures\\Holiday\\beach.jpg")));
    Feed(frame, PipeMessage(Code::SendProgress, std::int64_t(262144000), 1000));
    frame->GetPanel().Tick();
    bool saved = save(frame, path("backup"));
    Feed(frame, PipeMessage(Code::BackupStop, std::int32_t(10)));
    saved = save(frame, path("error")) && saved;
    Feed(frame, PipeMessage(Code::RestoreStart, std::int64_t(0), 0));
    Feed(frame, PipeMessage(Code::RestoreTotal, std::int64_t(52428800)));
    Feed(frame, PipeMessage(Code::RestoringFile, wxString("C:\\Users\\ann\\Documents\\letter.odt")));
    Feed(frame, PipeMessage(Code::RestoreProgress, std::int64_t(20971520), 1000));
    frame->GetPanel().Tick();
    saved = save(frame, path("restore")) && saved;
    Feed(frame, PipeMessage(Code::RestoreStop, std::int32_t(0)));
    SetSuspend(true);
    frame->GetPanel().Tick();
    saved = save(frame, path("suspended")) && saved;
    SetSuspend(false);
    Connect(frame, false);
    saved = save(frame, path("disconnected")) && saved;
    return saved;
}

} // namespace

bool SaveStatusScreenshots(const wxString& folder, const ScreenshotSaver& save)
{
    const auto path = [&folder](const char* name) { return wxString::Format("%s/status-%s.png", folder, name); };
    // Never run: the windows only queue messages for the service.
    wxPipeClientThread pipeThread;
    auto* frame = new StatusFrame(pipeThread, [] {});
    frame->ShowWindow();
    bool saved = save(frame, path("window"));
    saved = SaveStatusStates(frame, path, save) && saved;
    saved = SaveTrayImages(path("tray"), save) && saved;
    SetAdminName("Ann Admin");
    SetAdminEmail("admin@example.test");
    saved = SaveShown(new AboutDialog(frame), path("about"), save) && saved;
    saved = SaveShown(new AlertBox(frame, AlertBox::QuotaAlert), path("quota-alert"), save) && saved;
    saved = SaveShown(new AlertBox(frame, AlertBox::NoRecentBackupAlert), path("no-backup-alert"), save) && saved;
    saved = SaveShown(new UpdateDialog(frame), path("update"), save) && saved;
    saved = SaveShown(new HistoryFrame([] {}), path("history"), save) && saved;

    // A balloon where no notification daemon runs: the notice window.
    TrayIcon& tray = frame->GetPanel().GetTrayIcon();
    tray.ShowBalloon("The backup started. It runs while you work.", "vantor", true);
    wxWindow* notice = nullptr;
    Pump([&notice] {
        for (wxWindow* window : wxTopLevelWindows)
            notice = window->IsShown() && window->GetLabel() == "Notice" ? window : notice;
        return notice != nullptr;
    });
    saved = notice && save(notice, path("notice")) && saved;
    tray.ShowBalloon(wxString(), wxString(), false);
    tray.RemoveIcon();
    frame->Destroy();
    DestroyTopLevelWindows();
    return saved;
}
