// The configuration utility's application object. Its start-up connects the
// utility to the service's pipe, keeps one utility per desktop, and then
// opens the splash screen (which loads the configuration and goes on to the
// main window) or, on a client not configured yet, runs the set-up wizard.
// It owns what the utility's windows share (utility_services.h): the pipe
// thread with the service status, the list of network shares, the state
// images; no window reaches it otherwise.
//
// A desktop program never becomes root: where the utility would restart
// itself elevated, a user who is not an administrator is told so and the
// utility ends; the backup and restore privileges are not taken.
//
// Thread-safety: on the GUI thread, except SendPipeMessage,
// IsServiceConnected and IsBackupRunning (any thread).
#pragma once

#include "client/desktop/running_instance.h"
#include "client/pipe/config_pipe_client.h"
#include "conf/app/network_share_list.h"
#include "conf/app/system_image_list.h"
#include "conf/app/utility_services.h"
#include "conf/model/stat_cache.h"

#include <wx/app.h>
#include <wx/imaglist.h>

#include <memory>

class SplashScreen;

class TavroConfiguration : public wxApp, public UtilityServices {
public:
    TavroConfiguration();
    ~TavroConfiguration() override;

    bool OnInit() override;
    int OnExit() override;

    bool SendPipeMessage(std::unique_ptr<PipeMessageBase> message) override;
    bool IsServiceConnected() const override { return pipeThread && pipeThread->IsServiceConnected(); }
    bool IsBackupRunning() const override;

    NetworkShareList& GetShareList() override { return shareList; }
    StatCache& GetStatCache() override { return statCache; }
    // The state images of the file and set views: 0 blank; 1-3 branding
    // icons 2003-2005; 4-6 the same with icon 2007 drawn over them.
    wxImageList* GetStateImageList() const { return stateImageList.get(); }
    void CreateStateImageList();
    // The shell's small icons, made on first use (GUI thread).
    SystemImageList& GetSystemImageList();
    ShellViewResources GetShellViewResources() override;
    bool GetShowHiddenFiles() const { return showHiddenFiles; }
    bool GetShowProtectedFiles() const { return showProtectedFiles; }

    // The pipe thread from its start to its end (start-up and exit).
    void StartPipeThread();
    void StopPipeThread();
    ConfigPipeClientThread* GetPipeThread() const override { return pipeThread; }

private:
    void ReadExplorerSettings();

    RunningInstance runningInstance;
    ConfigPipeClientThread* pipeThread = nullptr;
    bool showHiddenFiles = false;
    bool showProtectedFiles = false;
    std::unique_ptr<wxImageList> stateImageList;
    std::unique_ptr<SystemImageList> systemImageList;
    NetworkShareList shareList;
    StatCache statCache;
};

// The running application object, for the program's start and its tests.
// REQUIRES: a TavroConfiguration runs.
TavroConfiguration& GetConfigurationApp();
