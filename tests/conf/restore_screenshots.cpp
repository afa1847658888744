// conf FOLDER (restore_screenshots): the configuration utility's restore
// page on a machine of its own, written into FOLDER: restore-tab.png (a
// backed-up folder checked but for one of its files, its files listed),
// restore-tab-outcome.png (the outcome of the request the page made, with
// files kept), restore-tab-calendar.png (the calendar open over the page,
// offering the backup days) and restore-tab-small-screen.png (the page as
// large as a screen of 1024 x 768). Named "conf" so that the extension, registered for the
// machine, serves it in full as it does the utility; conf_screenshots
// starts it on its display. It fails when the page lays a control over
// another or does not show what it should.
#include "client/pipe/pipe_events.h"
#include "conf/app/tavro_configuration.h"
#include "conf/app/zet_date_picker_ctrl.h"
#include "conf/panels/restore_panel.h"
#include "conf/selection/file_list.h"
#include "conf/selection/shell_tree.h"
#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/pipe/pipe_message_codes.h"
#include "stores/state/state_database.h"
#include "tests/conf/support/assertion_failures.h"
#include "tests/conf/support/shell_tree_paths.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/restore/restore_manifest.h"
#include "tests/conf/support/screen_capture.h"
#include "tests/conf/support/screenshot_file.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/programs.h"
#include "tests/support/test_root.h"

#include <wx/combo.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/stattext.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

class ScreenshotApp : public TavroConfiguration {
public:
    bool OnInit() override { return true; }
    int OnExit() override { return 0; }
};

bool Fail(const char* what)
{
    std::fprintf(stderr, "restore screenshots: %s\n", what);
    return false;
}

// The extension registered for the machine, over the tests' manifest.
bool Prepare(const TestRoot& root)
{
    root.WriteFile("var/lib/vantor/.keep", "");
    root.WriteFile("tmp/.keep", "");
    SqliteOutput(root.Posix("var/lib/vantor/manifest.dat"), RestoreManifestSql());
    wxRegKey settings(GetSettingsRegistryPath());
    return settings.Create() && settings.SetValue(L"DataPath", L"C:\\var\\lib\\vantor") && PrepareStateDb() &&
           wxRegKey("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved").Create() &&
           RunProgram("vantorexplorer", {"register"}).exitCode == 0;
}

bool Run(const TestRoot& root, const wxString& folder)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, LoadBrandingText(1800));
    auto* panel = new RestorePanel(
        frame, [](std::unique_ptr<PipeMessageBase>) { return false; },
        GetConfigurationApp().GetPipeThread(), GetConfigurationApp().GetShellViewResources());
    wxSize size = panel->GetBestSize();
    size.IncTo(wxSize(760, 420));
    frame->SetClientSize(size);
    frame->Show();
    if (!panel->HasBackups() || !Pump([frame] { return frame->IsShownOnScreen(); }))
        return Fail("the page does not reach the backed-up files");

    ShellTree& tree = *panel->GetTree();
    const wxTreeItemId drive = ExpandedChildWithPath(tree, tree.GetRootItem(), "C:");
    const wxTreeItemId docs = ExpandedChildWithPath(tree, drive, "C:\\docs");
    if (!docs.IsOk())
        return Fail("C:\\docs is not in the tree");
    tree.SelectItem(docs);
    tree.ToggleItem(docs);
    FileList& list = *panel->GetFileList();
    for (long row = 0; row < list.GetItemCount(); ++row)
        if (list.GetRowPath(row) == "C:\\docs\\c.txt")
            list.ToggleRow(row);
    // As the page does on the list's change, which a click would post.
    tree.RefreshCheckStates(tree.GetRootItem());
    if (panel->GetRestoreSelection().GetPathState("C:\\docs") != 5)
        return Fail("the folder is not checked with an exception");
    panel->GetTargetFolder()->SetValue("/srv/restored");
    PumpFor(std::chrono::milliseconds(300));
    bool saved = SaveScreenshot(Capture(frame), frame, folder + "/restore-tab.png", "restore screenshots");

    // The request made, then ended by the service as a restore into a
    // folder that held two of the files.
    wxCommandEvent click(wxEVT_BUTTON, RestorePanel::RestoreId);
    panel->FindWindow(RestorePanel::RestoreId)->GetEventHandler()->ProcessEvent(click);
    SqliteOutput(root.Posix("var/lib/vantor/state.dat"),
                 "UPDATE restores SET end_time = 2, result = 0, kept = 2;\n"
                 "UPDATE restore_files SET restore_time = 3;\n");
    const PipeMessage ended(PipeMessageCode::RestoreStop, std::int32_t(0));
    wxPipeMessageEvent endEvent(&ended);
    panel->ProcessWindowEvent(endEvent);
    if (!panel->GetOutcome().Contains("\n"))
        return Fail("the page shows no outcome of its restore");
    // The page at the size it now asks for; the small screen below shows
    // it where no more room is to be had.
    size.IncTo(panel->GetBestSize());
    frame->SetClientSize(size);
    PumpFor(std::chrono::milliseconds(300));
    saved = SaveScreenshot(Capture(frame), frame, folder + "/restore-tab-outcome.png", "restore screenshots") && saved;

    wxComboCtrl* combo = nullptr;
    for (wxWindow* child : panel->GetDatePicker()->GetChildren())
        combo = combo ? combo : dynamic_cast<wxComboCtrl*>(child);
    if (!combo)
        return Fail("the date picker has no drop-down");
    combo->Popup();
    wxWindow* popup = combo->GetPopupWindow();
    if (!Pump([&] { return panel->IsCalendarOpen() && popup && popup->IsShownOnScreen(); }))
        return Fail("the calendar did not open");
    PumpFor(std::chrono::milliseconds(300));
    wxRect area = frame->GetScreenRect();
    area.Union(popup->GetScreenRect());
    saved = SaveScreenshot(CaptureScreen(area), frame, folder + "/restore-tab-calendar.png", "restore screenshots") && saved;
    combo->Dismiss();
    // The room a main window on a screen of 1024 x 768 gives its pages at
    // half again the text size: the page fits, at any text size.
    frame->SetClientSize(1008, 628);
    PumpFor(std::chrono::milliseconds(300));
    saved = SaveScreenshot(Capture(frame), frame, folder + "/restore-tab-small-screen.png", "restore screenshots") &&
            saved;
    frame->Destroy();
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: conf FOLDER\n");
        return 2;
    }
    const wxString folder = wxString::FromUTF8(argv[1]);
    std::filesystem::create_directories(argv[1]);
    setenv("TZ", kCentralEuropeanTime, 1);
    tzset();
    TestRoot root;
    // The extension keeps its copies of simple.map in the temporary folder.
    setenv("TEMP", "C:\\tmp", 1);
    wxApp::SetInstance(new ScreenshotApp);
    int count = 1;
    if (!wxEntryStart(count, argv) || !wxTheApp->CallOnInit())
        return Fail("the GUI toolkit did not start") ? 0 : 1;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    EndProgramOnAssertions();
    wxInitAllImageHandlers();
    LoadBrandingLibrary();
    InitBrandingInfo();
    bool saved = false;
    if (geteuid() != 0) {
        // Only the machine's owner registers an extension.
        std::fprintf(stderr, "restore screenshots: none as another user than root\n");
        saved = true;
    } else {
        saved = Prepare(root) ? Run(root, folder) : Fail("the extension did not register");
    }
    wxEntryCleanup();
    return saved ? 0 : 1;
}
