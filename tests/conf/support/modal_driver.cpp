/*
 * Runs a test's script inside a dialog's modal loop and feeds windows simulated pointer and key
 * input. DriveModal queues the script before the loop starts; the script can then use the input
 * helpers, which pump events until the window has reacted or a time limit passes. Without that
 * pumping the simulated input would not be handled before the script goes on.
 */
#include "tests/conf/support/modal_driver.h"

#include "tests/conf/conf_fixture.h"

#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

int DriveModal(wxDialog& dialog, const std::function<void()>& script)
{
    return DriveModal(dialog, script, [&dialog] { return dialog.ShowModal(); });
}

int DriveModal(wxDialog& dialog, const std::function<void()>& script, const std::function<int()>& show)
{
    // Queued before show is called, so it runs once the loop handles pending events; dialog is
    // held by reference and must still exist then.
    dialog.CallAfter([&dialog, script] {
        Capture(&dialog);
        script();
        // Back in the dialog's modal loop, the active one again.
        if (dialog.IsModal())
            dialog.EndModal(wxID_ABORT);
        else
            // The dialog ended itself inside one of the script's own loops,
            // while its modal loop, not the active one, could not be told.
            wxEventLoopBase::GetActive()->ScheduleExit();
    });
    return show();
}

namespace {

// Sees a window's button releases before the window does.
struct ReleaseWatcher : wxEvtHandler {
    ReleaseWatcher() { Bind(wxEVT_LEFT_UP, &ReleaseWatcher::OnRelease, this); }
    void OnRelease(wxMouseEvent& event)
    {
        released = true;
        // Without Skip the window itself would not get the release, and the click would have no
        // effect on it.
        event.Skip();
    }
    bool released = false;
};

} // namespace

bool Click(wxWindow* window)
{
    ReleaseWatcher watcher;
    window->PushEventHandler(&watcher);
    wxUIActionSimulator mouse;
    const wxSize size = window->GetSize();
    const wxPoint middle = window->GetScreenPosition() + wxPoint(size.x / 2, size.y / 2);
    mouse.MouseMove(middle);
    Pump([&] { return wxGetMousePosition() == middle; }, std::chrono::seconds(5));
    mouse.MouseClick();
    const bool released = Pump([&] { return watcher.released; }, std::chrono::seconds(10));
    // The watcher lives in this stack frame, so it must leave the window's handler chain before
    // the return.
    window->PopEventHandler();
    return released;
}

bool PressKey(wxWindow* focused, int keyCode, int modifiers)
{
    wxUIActionSimulator keyboard;
    wxWindow* top = wxGetTopLevelParent(focused);
    // Midway across and two pixels below the top edge: a window at 100,50 that is 400 wide gives
    // 300,52.
    const wxPoint inside = top->GetScreenPosition() + wxPoint(top->GetSize().x / 2, 2);
    if (!top->GetScreenRect().Contains(wxGetMousePosition())) {
        keyboard.MouseMove(inside);
        Pump([&] { return wxGetMousePosition() == inside; }, std::chrono::seconds(5));
    }
    if (!Pump([&] { return wxWindow::FindFocus() == focused; }, std::chrono::seconds(10)))
        return false;
    keyboard.Char(keyCode, modifiers);
    return true;
}

std::vector<std::string> MenuOpenedByKey(wxWindow* window, int keyCode, int modifiers)
{
    std::vector<std::string> labels;
    bool closed = false;
    const auto opened = [&](wxMenuEvent& event) {
        for (const wxMenuItem* item : event.GetMenu()->GetMenuItems())
            labels.push_back(item->GetItemLabelText().utf8_string());
        // Deferred, so that Escape is typed after this handler has returned.
        window->CallAfter([] { wxUIActionSimulator().Char(WXK_ESCAPE); });
    };
    const auto ended = [&](wxMenuEvent& event) {
        closed = true;
        event.Skip();
    };
    window->Bind(wxEVT_MENU_OPEN, opened);
    window->Bind(wxEVT_MENU_CLOSE, ended);
    if (PressKey(window, keyCode, modifiers))
        Pump([&] { return closed; }, std::chrono::seconds(10));
    // Both handlers refer to locals of this call, so they must be gone before it returns.
    window->Unbind(wxEVT_MENU_OPEN, opened);
    window->Unbind(wxEVT_MENU_CLOSE, ended);
    return labels;
}

wxWindow* FindLabelled(wxWindow* parent, const wxString& prefix)
{
    // Depth first: a child's own label is tried, then everything below it, then the next sibling.
    for (wxWindow* child : parent->GetChildren()) {
        if (child->GetLabel().StartsWith(prefix))
            return child;
        if (wxWindow* found = FindLabelled(child, prefix))
            return found;
    }
    return nullptr;
}
