// explorer FOLDER: the file manager's windows on a machine of its own,
// written into FOLDER: explorer-computer.png (My Computer, as the window
// opens without a name) and explorer-folder.png (a folder of files, opened
// by its name typed into the address field and Enter, then a sub-folder
// opened by a double click and the way back). Named "explorer" so that the
// extension beside it serves it in full, as it does the file manager.
// conf_screenshots starts it on its display. It fails when a window lays a
// control over another or does not show what it should.
#include "client/desktop/wx_window_backend.h"
#include "shell/host/explorer_frame.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/layout_check.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/support/test_root.h"

#include <wx/app.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <filesystem>

namespace {

class ScreenshotApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

bool Fail(const char* what)
{
    std::fprintf(stderr, "explorer: %s\n", what);
    return false;
}

bool Save(wxWindow* window, const wxString& path)
{
    const bool saved = Capture(window).SaveFile(path, wxBITMAP_TYPE_PNG);
    std::printf("%s %s\n", saved ? "wrote" : "failed", path.utf8_str().data());
    for (const std::string& overlap : FindOverlaps(window))
        std::fprintf(stderr, "explorer: in %s, %s\n", path.utf8_str().data(), overlap.c_str());
    return saved && FindOverlaps(window).empty();
}

bool Run(const TestRoot& root, const wxString& folder)
{
    root.WriteFile("home/ann/letters/june.txt", "j");
    root.WriteFile("home/ann/letters/july.txt", "j");
    root.WriteFile("home/ann/letters/old/may.txt", "m");
    auto* frame = new ExplorerFrame(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    frame->Show();
    wxListCtrl* list = frame->GetItemList();
    if (!Pump([frame] { return frame->IsShownOnScreen(); }) || list->GetItemCount() == 0)
        return Fail("My Computer shows no drives");
    bool saved = Save(frame, folder + "/explorer-computer.png");

    wxTextCtrl* address = frame->GetAddressField();
    address->SetFocus();
    address->SelectAll();
    wxUIActionSimulator().Text("C:\\home\\ann\\letters");
    if (!PressKey(address, WXK_RETURN) || !Pump([list] { return list->GetItemCount() == 3; }))
        return Fail("the typed folder did not open");
    // Folders first, then files.
    if (list->GetItemText(0) != "old")
        return Fail("the sub-folder is not the first row");
    saved = Save(frame, folder + "/explorer-folder.png") && saved;

    list->SetFocus();
    wxUIActionSimulator mouse;
    wxRect row;
    list->GetItemRect(0, row);
    mouse.MouseMove(list->ClientToScreen(row.GetPosition() + wxPoint(8, row.height / 2)));
    mouse.MouseDblClick();
    if (!Pump([address] { return address->GetValue() == "C:\\home\\ann\\letters\\old"; }))
        return Fail("a double click did not open the sub-folder");
    frame->Destroy();
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: explorer FOLDER\n");
        return 2;
    }
    const wxString folder = wxString::FromUTF8(argv[1]);
    std::filesystem::create_directories(argv[1]);
    TestRoot root;
    wxApp::SetInstance(new ScreenshotApp);
    int count = 1;
    if (!wxEntryStart(count, argv) || !wxTheApp->CallOnInit())
        return Fail("the GUI toolkit did not start") ? 0 : 1;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();
    InstallWxWindowBackend();
    const bool saved = Run(root, folder);
    wxEntryCleanup();
    return saved ? 0 : 1;
}
