// One configuration utility per desktop. The first start holds the
// single-instance lock and listens for later starts (platform/desktop/
// instance_socket.h); a later start hands over whether it was asked for the
// restore page and exits. The first start then brings its visible windows
// to the front and, for "/restore", sends its main window the command that
// shows the restore page.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "platform/desktop/instance_socket.h"

#include <wx/event.h>
#include <wx/snglinst.h>
#include <wx/timer.h>

#include <memory>

// The text a start with "/restore" hands over; any other start hands over
// the empty text.
extern const char RestoreRequest[];

class RunningInstance : public wxEvtHandler {
public:
    RunningInstance();
    ~RunningInstance() override;

    // Takes the lock named after applicationName for this desktop. False
    // when another start holds it. The first start also listens for later
    // starts of executableName.
    bool Create(const wxString& applicationName, const wxString& executableName);
    // Gives the lock up (and stops listening) / takes it again.
    void Release();

    // Brings the visible windows to the front; with restore, the main
    // window shows its restore page. What a later start's request does.
    static void RaiseWindows(bool restore);

private:
    void OnTimer(wxTimerEvent& event);

    std::unique_ptr<wxSingleInstanceChecker> lock;
    InstanceListener listener;
    wxTimer timer;
};

// Hands the restore flag to the running start of executableName on this
// desktop: the second start's side. False when none listens.
bool RaiseRunningInstance(const wxString& executableName, bool restore);
