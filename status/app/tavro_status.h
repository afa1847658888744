// The status application's application object. Start-up loads the branding
// module, the crash handler and the shared log; a start as root (the
// system's own account) never opens a window but starts the program again
// as the user of its desktop session; one instance runs per desktop (a
// second start tells the first to show its window and ends); the status
// window starts hidden, with the tray icon, unless the first argument is
// "/show". It owns the pipe thread to the service and the history window.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "client/desktop/running_instance.h"

#include <wx/app.h>

#include <memory>

class HistoryFrame;
class StatusFrame;
class wxPipeClientThread;

class TavroStatus : public wxApp {
public:
    TavroStatus();
    ~TavroStatus() override;

    bool OnInit() override;
    int OnExit() override;

    // Creates the history window on first use, then raises and shows it.
    void ShowHistoryWindow();
    // Destroys the history window when there is one.
    void DestroyHistoryWindow();

    StatusFrame* GetStatusFrame() const { return statusFrame; }

private:
    bool RelaunchInUserSession();

    RunningInstance runningInstance;
    wxPipeClientThread* pipeThread = nullptr;
    StatusFrame* statusFrame = nullptr;
    HistoryFrame* historyFrame = nullptr;
};

// Opens the configuration utility (the machine settings' "ConfigApplication").
void LaunchConfigurationUtility();
// Tells every running process named exeName to show its status window.
void NotifyRunningInstances(const wxString& exeName);
// Starts commandLine (a program's path) as the user of process processId,
// with that process's desktop environment. False with the last error.
bool CreateProcessInSession(DWORD processId, const wxString& commandLine, DWORD sessionId);

// The program's entry: runs the application; a start that ended by design
// before its main loop (another instance runs) exits 0.
int RunStatusApplication(int argc, char** argv);
