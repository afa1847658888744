#include "tests/conf/status_screenshots.h"

#include "client/desktop/branding_images.h"
#include "client/pipe/pipe_events.h"
#include "client/pipe/wx_pipe_client_thread.h"
#include "client/settings/option_accessors.h"
#include "platform/drives/drive_map.h"
#include "runtime/folders/data_files.h"
#include "runtime/pipe/pipe_message_codes.h"
#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "status/app/about_dialog.h"
#include "status/app/alert_box.h"
#include "status/app/history_frame.h"
#include "status/app/status_frame.h"
#include "status/app/status_panel.h"
#include "status/app/tray_icon.h"
#include "status/app/update_dialog.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/page_screenshots.h"
#include "tests/stores/sqlite_cli.h"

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

// Progress as the service reports it, a quarter of a second apart: the
// rates are worked out on the panel's own tick from the time between
// reports, so the reports and that tick take their real time.
void FeedPaced(StatusFrame* frame, const std::vector<PipeMessage>& report)
{
    for (int reports = 0; reports < 10; ++reports) {
        for (const PipeMessage& message : report)
            Feed(frame, message);
        PumpFor(250ms);
    }
    PumpFor(1s);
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
    Feed(frame, PipeMessage(Code::BackupTotals, std::int64_t(73400320)));
    Feed(frame, PipeMessage(Code::PreparingFile, wxString("C:\\Users\\ann\\Documents\\Tax & Rent 2026.ods")));
    Feed(frame, PipeMessage(Code::SendingFile, wxString("C:\\Users\\ann\\Pictures\\Holiday\\beach.jpg")));
    FeedPaced(frame, {PipeMessage(Code::PrepareProgress, std::int64_t(2400000), 250),
                      PipeMessage(Code::SendProgress, std::int64_t(2621440), 250)});
    bool saved = save(frame, path("backup"));
    // The run ends over its quota, its row in the history before its end
    // reaches the window, as the service writes them. The quota alert has
    // a picture of its own: here it would wait for a click.
    SetQuotaWarn(false);
    const wxDateTime now = wxDateTime::Now();
    SaveHistoryRun(now - wxTimeSpan::Minutes(12), 11, 10, 1,
                   {{"C:\\Users\\ann\\Documents\\Tax & Rent 2026.ods", HistoryFile(3, 24576, 2)},
                    {"C:\\Users\\ann\\Pictures\\Holiday\\beach.jpg", HistoryFile(1, 73375744, 0)}});
    Feed(frame, PipeMessage(Code::BackupStop, std::int32_t(10)));
    saved = save(frame, path("error")) && saved;
    Feed(frame, PipeMessage(Code::RestoreStart, std::int64_t(0), 0));
    Feed(frame, PipeMessage(Code::RestoreTotal, std::int64_t(52428800)));
    Feed(frame, PipeMessage(Code::RestoringFile, wxString("C:\\Users\\ann\\Documents\\letter.odt")));
    FeedPaced(frame, {PipeMessage(Code::RestoreProgress, std::int64_t(2097152), 250)});
    saved = save(frame, path("restore")) && saved;
    // The restore ends into a folder that held one of its two files, as
    // the service records it; the backup's error stays.
    std::string state;
    if (ToPosixPath(GetDataFilePath(0).ToStdWstring(), state))
        SqliteOutput(state, "INSERT INTO restores(restore_id, request_time, end_time, result, machine_id, machine_alias, "
                            "encryption_key, kept) VALUES (1, 1, 2, 0, '', '', '', 1);\n"
                            "INSERT INTO restore_files(restore_id, restore_time, manifest_path, file_size, timestamp, "
                            "ctime, attributes, target_path) VALUES (1, 3, 'a', 1, 1, 1, 0, 'a'), "
                            "(1, 3, 'b', 1, 1, 1, 0, 'b');\n");
    Feed(frame, PipeMessage(Code::RestoreStop, std::int32_t(0)));
    saved = save(frame, path("restore-done")) && saved;
    SetSuspend(true);
    frame->GetPanel().Tick();
    saved = save(frame, path("suspended")) && saved;
    // The tick reads the setting: without it the window stays suspended.
    SetSuspend(false);
    frame->GetPanel().Tick();
    Connect(frame, false);
    saved = save(frame, path("disconnected")) && saved;
    Connect(frame, true);
    // A client not set up: no schedule, no backup to start.
    wxRegKey state(GetSettingsRegistryPath() + L"\\state");
    const bool configured = GetConfigured();
    state.SetValue(L"configured", 0L);
    frame->GetPanel().Tick();
    saved = save(frame, path("not-set-up")) && saved;
    state.SetValue(L"configured", configured ? 1L : 0L);
    SetQuotaWarn(true);
    return saved;
}

// What a user who is no administrator sees: the history is closed to him.
bool SaveClosedHistory(const std::function<wxString(const char*)>& path, const ScreenshotSaver& save)
{
    wxPipeClientThread pipeThread;
    StatusPanelServices services;
    services.isHistoryClosed = [] { return true; };
    auto* frame = new StatusFrame(pipeThread, [] {}, std::move(services));
    frame->ShowWindow();
    Connect(frame, true);
    Feed(frame, PipeMessage(PipeMessageCode::NetworkState, std::int64_t(1), 1));
    frame->GetPanel().Tick();
    bool saved = save(frame, path("history-closed"));
    frame->GetPanel().GetTrayIcon().RemoveIcon();
    frame->Destroy();
    return SaveShown(new HistoryFrame([] {}, [] { return true; }), path("history-window-closed"), save) && saved;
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
    saved = SaveShown(new HistoryFrame([] {}, [] { return false; }), path("history"), save) && saved;
    saved = SaveClosedHistory(path, save) && saved;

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
