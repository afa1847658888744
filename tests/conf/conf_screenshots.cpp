// conf_screenshots FOLDER: shows the configuration utility on a machine of
// its own (a temporary root, the shipped branding module beside this
// program, a service on the pipe that accepts the log-in and reports a
// quota) and writes what the screen shows of each window into FOLDER:
// splash.png while loading, main-<page>.png for each page of the main window
// but the schedule and options pages, main-window.png for the whole window
// at its first size with its status bar, main-window-alt.png for it while
// Alt is held (the tabs' mnemonics underlined), the options, schedule and history
// pages in use (page_screenshots.h), dialog-<name>.png for the dialogs,
// wizard-<page>.png for the set-up wizard (wizard_screenshots.h),
// vss-restore-<page>.png for the system-state restore wizard
// (vss_wizard_screenshots.h),
// status-<name>.png for the status application (status_screenshots.h) and
// explorer-<name>.png for the file manager (tests/shell/explorer_screenshots,
// a program of its own) and restore-<name>.png for the restore page
// (restore_screenshots.cpp, a program of its own). It fails when it wrote fewer than 21 pictures or
// two of them alike, when a window lays a control over another
// (layout_check.h, which finds clipped controls too), when a page of the
// main window does not fit or scroll at 1024 x 768 (small-screen-<page>.png),
// or when the main window opens wider than a 1024-pixel screen; with --layout-only (the tests' run at larger text) only the
// layout counts. Run it under an X server (run_under_xvfb.sh) so that a reviewer can look at every screen.
#include "client/settings/option_accessors.h"
#include "conf/app/main_frame.h"
#include "conf/app/splash_screen.h"
#include "conf/app/tavro_configuration.h"
#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/process_section.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/dialog_screenshots.h"
#include "tests/conf/page_screenshots.h"
#include "tests/conf/selection_screenshots.h"
#include "tests/conf/status_screenshots.h"
#include "tests/conf/support/assertion_failures.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/layout_check.h"
#include "tests/conf/support/screen_capture.h"
#include "tests/conf/vss_wizard_screenshots.h"
#include "tests/conf/wizard_screenshots.h"
#include "tests/support/programs.h"
#include "tests/support/test_root.h"

#include <wx/init.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>

namespace {

using namespace std::chrono_literals;

class ScreenshotConfiguration : public TavroConfiguration {
public:
    bool OnInit() override { return true; }
    int OnExit() override { return 0; }
};

bool SetUpMachine(const TestRoot& root)
{
    root.WriteFile("etc/vantor/.keep", "");
    root.WriteFile("var/lib/vantor/.keep", "");
    // The files the Sets tab's file list shows.
    root.WriteFile("home/ann/letters/june.txt", std::string(4096, 'j'));
    root.WriteFile("home/ann/letters/july.txt", std::string(9000, 'j'));
    root.WriteFile("home/ann/letters/harbour.jpg", std::string(300000, 'h'));
    root.WriteFile("home/ann/letters/readme", "r");
    SetAutoLogin(true);
    wxRegKey settings(GetSettingsRegistryPath());
    wxRegKey cache(GetSettingsRegistryPath() + L"\\cache");
    return settings.Create() && settings.SetValue(L"ConfigPath", L"C:\\etc\\vantor") &&
           settings.SetValue(L"DataPath", L"C:\\var\\lib\\vantor") && cache.Create() &&
           cache.SetValue(L"quota", wxString("10737418240")) && cache.SetValue(L"quotaused", wxString("3221225472")) &&
           SetConfigured() && SetUsername("ann");
}

constexpr size_t LeastPictures = 21;
constexpr int SmallScreenWidth = 1024;
const wxSize SmallScreen(SmallScreenWidth, 768);

// Every picture written, by its pixels: a picture that shows the same as
// another shows the wrong window or state.
std::map<std::string, std::string> written;
// With --layout-only (the run at larger text) only the layout counts: a
// page may then show its changes out of view.
bool layoutOnly = false;

bool SaveImage(const wxImage& image, const wxString& path)
{
    bool saved = image.SaveFile(path, wxBITMAP_TYPE_PNG);
    const std::string pixels(reinterpret_cast<const char*>(image.GetData()),
                             size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3);
    const auto [same, added] = written.emplace(std::to_string(image.GetWidth()) + "x" + pixels, path.utf8_string());
    if (!added && !layoutOnly) {
        std::fprintf(stderr, "conf_screenshots: %s shows the same as %s\n", path.utf8_str().data(),
                     same->second.c_str());
        saved = false;
    }
    std::printf("%s %s\n", saved ? "wrote" : "failed", path.utf8_str().data());
    return saved;
}

// A window whose controls lie over each other fails, with what overlaps.
bool LaidOut(wxWindow* window, const wxString& path)
{
    const std::vector<std::string> overlaps = FindOverlaps(wxGetTopLevelParent(window));
    for (const std::string& overlap : overlaps)
        std::fprintf(stderr, "conf_screenshots: in %s, %s\n", path.utf8_str().data(), overlap.c_str());
    return overlaps.empty();
}

bool Save(wxWindow* window, const wxString& path)
{
    const bool saved = SaveImage(Capture(window), path);
    return LaidOut(window, path) && saved;
}

// The whole window as the screen shows it, status bar and all.
bool SaveWhole(wxWindow* window, const wxString& path)
{
    Capture(window);
    const bool saved = SaveImage(CaptureScreen(window->GetScreenRect()), path);
    return LaidOut(window, path) && saved;
}

// The main window while Alt is held: the toolkit underlines the tabs' mnemonics.
bool SaveWithAltHeld(MainFrame* frame, const wxString& path)
{
    wxWindow* notebook = frame->GetNotebook();
    wxUIActionSimulator keys;
    // Without a window manager the keys go to the window under the pointer.
    keys.MouseMove(frame->GetScreenPosition() + wxPoint(frame->GetSize().x / 2, 2));
    notebook->SetFocus();
    if (!Pump([&] { return wxWindow::FindFocus() == notebook; }, 10s)) {
        std::fprintf(stderr, "conf_screenshots: the notebook took no focus for %s\n", path.utf8_str().data());
        return false;
    }
    keys.KeyDown(WXK_ALT);
    const bool shown = Pump([&] { return gtk_window_get_mnemonics_visible(GTK_WINDOW(frame->GetHandle())); }, 10s);
    const bool saved = shown && SaveWhole(frame, path);
    keys.KeyUp(WXK_ALT);
    if (!shown)
        std::fprintf(stderr, "conf_screenshots: Alt showed no mnemonics for %s\n", path.utf8_str().data());
    return saved && Pump([&] { return !gtk_window_get_mnemonics_visible(GTK_WINDOW(frame->GetHandle())); }, 10s);
}

int Run(const TestRoot& root, const wxString& folder)
{
    // The settings' and the pipe's names come from the branding module.
    LoadBrandingLibrary();
    InitBrandingInfo();
    if (!GetBrandingLibrary()) {
        std::fprintf(stderr, "conf_screenshots: no branding module beside the program\n");
        return 1;
    }
    if (!SetUpMachine(root) || !SetUpPageScreenshots()) {
        std::fprintf(stderr, "conf_screenshots: the test machine's settings could not be written\n");
        return 1;
    }
    // As the utility's start makes them: the views' check boxes.
    GetConfigurationApp().CreateStateImageList();
    FakeService service;
    service.SetLoginResult(0, 10737418240LL, 3221225472LL, 1);
    service.Start();
    TavroConfiguration& app = GetConfigurationApp();
    // The loader asks for the scan only over a connected pipe.
    if (!ConnectPipeToService()) {
        std::fprintf(stderr, "conf_screenshots: the pipe to the service did not connect\n");
        return 1;
    }
    auto* splash = new SplashScreen(GetConfigurationApp());
    splash->Show();
    app.SetTopWindow(splash);
    splash->StartLoader();
    // The loader waits at the shadow-copy scan, which the fake service never
    // takes up, while the splash screen is taken; then the scan is over.
    if (!service.WaitFor("plain 84")) {
        std::fprintf(stderr, "conf_screenshots: the loader asked for no shadow-copy scan\n");
        return 1;
    }
    bool saved = Save(splash, folder + "/splash.png");
    SetVssScanning(0);

    if (!Pump([] { return FindTopLevel<MainFrame>() != nullptr; }, 60s)) {
        std::fprintf(stderr, "conf_screenshots: the main window did not open\n");
        return 1;
    }
    MainFrame* frame = FindTopLevel<MainFrame>();
    // The status bar's fields fill on the window's first timer tick.
    Pump([frame] { return !frame->GetStatusBar()->GetStatusText(0).empty(); });
    saved = SaveWhole(frame, folder + "/main-window.png") && saved;
    saved = SaveWithAltHeld(frame, folder + "/main-window-alt.png") && saved;
    // At the usual text size the first size fits a small screen.
    if (!layoutOnly && frame->GetSize().x > SmallScreenWidth) {
        std::fprintf(stderr, "conf_screenshots: the main window opens %d wide, more than a screen of %d\n",
                     frame->GetSize().x, SmallScreenWidth);
        saved = false;
    }
    // The schedule and options pages have pictures of their own
    // (page_screenshots.h), which would show the same.
    const char* const pageNames[] = {"sets", "file-system", nullptr, nullptr, "history", "restore"};
    for (size_t page = 0; page < frame->GetNotebook()->GetPageCount() && page < std::size(pageNames); ++page) {
        if (!pageNames[page])
            continue;
        frame->GetNotebook()->SetSelection(page);
        saved = Save(frame, wxString::Format("%s/main-%s.png", folder, pageNames[page])) && saved;
    }
    saved = SavePageScreenshots(frame, folder, Save) && saved;
    saved = SaveDialogScreenshots(frame, folder, Save) && saved;
    saved = SaveSelectionScreenshots(frame, folder, Save) && saved;
    // On a small screen every page fits or scrolls, at any text size.
    frame->SetSize(SmallScreen);
    const char* const allPages[] = {"sets", "file-system", "schedule", "options", "history", "restore"};
    for (size_t page = 0; page < frame->GetNotebook()->GetPageCount() && page < std::size(allPages); ++page) {
        frame->GetNotebook()->SetSelection(page);
        saved = Save(frame, wxString::Format("%s/small-screen-%s.png", folder, allPages[page])) && saved;
    }
    DestroyTopLevelWindows();
    saved = SaveOrdinaryUserScreenshots(folder, Save) && saved;
    saved = SaveVssWizardScreenshots(service, folder, Save) && saved;
    saved = SaveWizardScreenshots(service, folder, Save) && saved;
    app.StopPipeThread();
    saved = SaveStatusScreenshots(folder, Save) && saved;
    // The file manager's windows, by a program of their own on this display.
    const ProgramResult explorer = RunProgram("explorer", {folder.utf8_string()});
    if (explorer.exitCode != 0) {
        std::fprintf(stderr, "conf_screenshots: the file manager's screenshots failed: %s\n",
                     explorer.errorOutput.c_str());
        saved = false;
    }
    // The restore page, by a program that the extension serves.
    const ProgramResult restore = RunProgram("restoreshots/conf", {folder.utf8_string()});
    if (restore.exitCode != 0) {
        std::fprintf(stderr, "conf_screenshots: the restore page's screenshots failed: %s\n",
                     restore.errorOutput.c_str());
        saved = false;
    }
    if (!layoutOnly && written.size() < LeastPictures) {
        std::fprintf(stderr, "conf_screenshots: %zu pictures, fewer than %zu\n", written.size(), LeastPictures);
        saved = false;
    }
    return saved ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    layoutOnly = argc == 3 && std::string(argv[2]) == "--layout-only";
    if (argc != 2 && !layoutOnly) {
        std::fprintf(stderr, "usage: conf_screenshots FOLDER [--layout-only]\n");
        return 2;
    }
    const wxString folder = wxString::FromUTF8(argv[1]);
    std::filesystem::create_directories(argv[1]);
    TestRoot root;
    wxApp::SetInstance(new ScreenshotConfiguration);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "conf_screenshots: the GUI toolkit did not start\n");
        return 1;
    }
    // The library's own complaints go to standard error, not into message boxes.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    EndProgramOnAssertions();
    wxInitAllImageHandlers();
    const int result = Run(root, folder);
    wxEntryCleanup();
    DeleteSettingsSections();
    return result;
}
