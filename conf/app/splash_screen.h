// The splash screen: three rows (configuration, selection model with the
// shadow-copy file list, log-in), each a spinner and a text, while a loader
// thread prepares the state database, has the service rebuild the
// shadow-copy file list, loads the configuration and builds the selection
// model, and a log-in runs through the service. Once all three rows are
// done, in whatever order, it opens the main window, hands it the loaded
// objects and closes.
//
// The loader never touches a window: it posts its stages to the
// application's top window and stores the objects it makes into the splash
// screen, which the GUI thread reads only after the stage that follows
// their making or after StopLoader has waited for the loader. Closing the
// splash screen in any way (Cancel, the close box, a failed stage) stops
// the loader and waits for it first.
//
// Thread-safety: on the GUI thread only, except Entry (the loader's body).
#pragma once

#include "conf/app/splash_progress_event.h"

#include <wx/frame.h>

#include <array>

class ConfigurationStore;
class ProgressSpinner;
class SelectedFiles;
class UtilityServices;
class wxLoginResultEvent;
class wxStaticText;

class SplashScreen : public wxFrame {
public:
    // Built hidden. services: the program's, for the loader, the log-in and
    // the main window; it outlives the splash screen.
    explicit SplashScreen(UtilityServices& services);
    ~SplashScreen() override;

    // Stops and deletes a previous loader first, then starts a new one.
    void StartLoader();
    // Asks the loader to stop, waits for it, and deletes the configuration
    // store and selection model it made. Leaves neither behind.
    void StopLoader();
    bool HasLoader() const { return loader != nullptr; }

    ConfigurationStore* GetConfigurationStore() const { return configurationStore; }
    SelectedFiles* GetSelectedFiles() const { return selectedFiles; }

    // The loader's body on its thread: 0 done, 1 asked to stop, 2 failed.
    int Entry();

private:
    class LoaderThread;

    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnProgress(wxSplashProgressEvent& event);
    void OnLoginResult(wxLoginResultEvent& event);
    // Shows the log-in dialog and sends its log-in, or ends the splash screen.
    void AskForLogin();
    void OpenMainFrame();
    // StopLoader, then close (not forced).
    void Abandon();

    UtilityServices& services;
    LoaderThread* loader = nullptr;
    // Made by the loader; handed to the main window, else deleted by StopLoader.
    ConfigurationStore* configurationStore = nullptr;
    SelectedFiles* selectedFiles = nullptr;
    std::array<ProgressSpinner*, 3> spinners{};
    std::array<wxStaticText*, 3> texts{};
    std::array<bool, 3> rowDone{};
    // The log-in last sent from the dialog, offered again when refused.
    wxString triedUsername;
    wxString triedPassword;

    wxDECLARE_EVENT_TABLE();
};
