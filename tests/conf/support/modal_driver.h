// Drives a dialog's real modal loop the way a user would: the script runs
// inside the loop once the dialog is on the screen, and clicks its
// controls through the toolkit's input simulator.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

// Shows dialog modally, runs script inside the loop, and returns the modal
// result. A dialog the script left open is ended with wxID_ABORT, so that
// no test waits for ever.
int DriveModal(wxDialog& dialog, const std::function<void()>& script);
// The same with show running the modal loop its own way (a wizard's
// RunWizard); returns what show returns.
int DriveModal(wxDialog& dialog, const std::function<void()>& script, const std::function<int()>& show);
// Moves the pointer onto window's centre and, once it is there, clicks the
// left button; true once the window has seen the button go up.
bool Click(wxWindow* window);
// A key typed as a user types it, into the window that has the focus once
// focused has it (the pointer over focused's top-level window, as a window
// manager would give that window the keyboard); false when focused never
// got the focus.
bool PressKey(wxWindow* focused, int keyCode, int modifiers = wxMOD_NONE);
// The labels of the menu that a key typed into window (which has the
// focus) opens over it, closed again with Escape; none when no menu opened.
std::vector<std::string> MenuOpenedByKey(wxWindow* window, int keyCode, int modifiers = wxMOD_NONE);
// The window named name (the toolkit's window name) below parent.
template <typename Window>
Window* FindNamed(wxWindow* parent, const wxString& name)
{
    return dynamic_cast<Window*>(wxWindow::FindWindowByName(name, parent));
}
// The first window of class Window below parent whose label begins with prefix.
wxWindow* FindLabelled(wxWindow* parent, const wxString& prefix);
template <typename Window>
Window* FindLabelled(wxWindow* parent, const wxString& prefix)
{
    return dynamic_cast<Window*>(FindLabelled(parent, prefix));
}
