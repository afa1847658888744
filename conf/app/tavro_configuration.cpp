/*
 * Runs the configuration utility from start to exit. OnInit checks the argument and the user,
 * allows one instance, starts the pipe thread, fills the state the windows share and ends by
 * opening the splash screen or the wizard. The windows then reach the pipe thread, the shares and
 * the image lists through this object, and a later start's request arrives in RaiseWindows. The
 * pipe thread pointer is null whenever no thread runs, and the calls that use it test for that.
 */
#include "conf/app/tavro_configuration.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/prompter.h"
#include "client/history/data_folder_access.h"
#include "client/settings/option_accessors.h"
#include "conf/app/config_wizard.h"
#include "conf/app/main_frame.h"
#include "conf/app/program_start.h"
#include "conf/app/splash_screen.h"
#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/log/log.h"
#include "runtime/security/user_admin.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/scheduling_keys.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/temp/temp_files.h"

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/toplevel.h>
#include <wx/tooltip.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr int ToolTipDelayMilliseconds = 1500;
constexpr unsigned StateIconIds[] = {2003, 2004, 2005};
constexpr unsigned StateOverlayIconId = 2007;

wxBitmap BlankBitmap()
{
    return wxBitmap(ClearImage());
}

void DrawIfLoaded(wxDC& dc, const wxIcon& icon)
{
    // A missing icon leaves the bitmap untouched rather than failing the whole image.
    if (icon.IsOk())
        dc.DrawIcon(icon, 0, 0);
}

// The value's flag when it is a REG_DWORD; unchanged otherwise.
void ReadFlag(wxRegKey& key, const wxString& name, bool& flag)
{
    wxRegKey::ValueType type = wxRegKey::Type_None;
    wxMemoryBuffer data;
    if (key.QueryRawValue(name, type, data) && type == wxRegKey::Type_Dword && data.GetDataLen() == 4) {
        const auto* bytes = static_cast<const unsigned char*>(data.GetData());
        // Combining the four bytes tests for nonzero without regard to byte order.
        flag = (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
    }
}

// The text a start with "/restore" hands over; any other start hands over
// the empty text.
const char RestoreRequest[] = "/restore";

// A later start's request: the visible windows come to the front; with
// "/restore", the main window shows its restore page.
void RaiseWindows(const std::string& request)
{
    for (wxWindow* window : wxTopLevelWindows) {
        if (!window->IsShown())
            continue;
        auto* topLevel = static_cast<wxTopLevelWindow*>(window);
        // A minimized window is restored first, since raising alone would leave it minimized.
        topLevel->Iconize(false);
        topLevel->Raise();
        // Only the main window takes the command; while just the splash screen or the wizard is
        // open, the request merely raises it.
        if (auto* frame = dynamic_cast<MainFrame*>(window); frame && request == RestoreRequest)
            frame->MSWCommand(ShowRestorePageCommand, 0);
    }
}

} // namespace

TavroConfiguration& GetConfigurationApp()
{
    return *static_cast<TavroConfiguration*>(wxApp::GetInstance());
}

TavroConfiguration::TavroConfiguration() : runningInstance(RaiseWindows) {}

TavroConfiguration::~TavroConfiguration()
{
    // A start that ended early leaves no pipe thread behind.
    StopPipeThread();
}

// wxWidgets does not call OnExit when this returns false. An early return after StartPipeThread
// therefore relies on the destructor to stop the thread, and the failed wizard below calls OnExit
// itself.
bool TavroConfiguration::OnInit()
{
    if (!StartDesktopProgram("conf"))
        return false;
    InitSchedulingSettings();
    InitCacheSettings();
    InitUserInfoSettings();
    InitStateSettings();
    InitTempDirectory();

    const wxString prefix = GetProductPrefix();
    const wxString request = argc >= 2 ? wxString(argv[1]) : wxString();
    if (argc >= 2 && request == "/firstboot") {
        // Three outcomes: an unconfigured client with an ordinary user ends here and keeps the Run
        // value; with an administrator the value is removed and start-up goes on; a configured
        // client removes the value and then ends.
        if (!GetConfigured() && !IsUserAdmin())
            return false;
        {
            // wxRegKey logs its failures, for instance when the user may not write to HKLM. The
            // block keeps the suppression to the registry work.
            ScopedLogSuppression quiet;
            wxRegKey run(wxRegKey::HKLM, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
            if (run.HasValue(prefix + "conf"))
                run.DeleteValue(prefix + "conf");
        }
        if (GetConfigured())
            return false;
    }
    const bool restore = argc >= 2 && request.IsSameAs("/restore", false);

    RegisterShellExtensions();
    SetAppName(wxString::Format("%s Configuration", prefix));
    std::srand(unsigned(std::time(nullptr)));

    const wxString executable = prefix + "conf.exe";
    if (!runningInstance.Create(GetAppName(), executable)) {
        // The request is sent in one spelling: "/RESTORE" was matched without case above and goes
        // out as "/restore", which RaiseWindows compares exactly.
        SendToRunningInstance(executable, restore ? RestoreRequest : "");
        LogError("Configuration is already running.");
        return false;
    }
    // Started only after the instance check, so a second start never runs a pipe thread of its
    // own.
    StartPipeThread();
    ReadExplorerSettings();

    if (!GetConfigured() && !IsUserAdmin()) {
        ShowMessage(nullptr,
                    FormatBrandingText(TextId::OnlyAdministratorCanSetUpOn, {LoadBrandingText(TextId::ProductName)}),
                    FormatBrandingText(TextId::ConfigurationAppName, {LoadBrandingText(TextId::ProductOnlineBackup)}),
                    wxOK | wxCENTRE);
        return false;
    }
    shareList.LoadStored();
    CreateStateImageList();
    wxToolTip::SetDelay(ToolTipDelayMilliseconds);
    if (restore)
        SetConfigWindowTab(RestorePage);

    auto* splash = new SplashScreen(*this);
    // On a configured client OnInit returns at once and the splash screen's loader carries on from
    // there. Otherwise the splash screen is handed to the wizard without being shown here.
    if (GetConfigured()) {
        splash->Show();
        SetTopWindow(splash);
        splash->StartLoader();
        return true;
    }
    auto* wizard = new ConfigWizard(*this, splash);
    SetTopWindow(wizard);
    const bool opened = wizard->Run();
    if (!opened) {
        OnExit();
        splash->StopLoader();
    }
    wizard->Destroy();
    return opened;
}

int TavroConfiguration::OnExit()
{
    // The thread ends before the shared objects are released. The destructor's later
    // StopPipeThread finds a null pointer and does nothing.
    StopPipeThread();
    shareList.CloseOpenedConnections();
    stateImageList.reset();
    runningInstance.Release();
    UnloadBrandingLibrary();
    return 0;
}

bool TavroConfiguration::SendPipeMessage(std::unique_ptr<PipeMessageBase> message)
{
    // Without a thread the message is not moved on and is destroyed with the parameter.
    return pipeThread && pipeThread->SendPipeMessage(std::move(message));
}

bool TavroConfiguration::IsBackupRunning() const
{
    return pipeThread && pipeThread->GetStatusModel().Read([](const StatusModel& model) {
        return (model.CreateStateMessage()->flags & StatusFlag::BackupRunning) != 0;
    });
}

void TavroConfiguration::StartPipeThread()
{
    if (pipeThread)
        return;
    pipeThread = new ConfigPipeClientThread;
    // A failed start is logged and leaves the pointer null, so the utility goes on as if not
    // connected.
    if (pipeThread->Run() != wxTHREAD_NO_ERROR) {
        LogError("Unable to start the pipe thread.");
        delete pipeThread;
        pipeThread = nullptr;
    }
}

void TavroConfiguration::StopPipeThread()
{
    if (!pipeThread)
        return;
    pipeThread->Shutdown();
    delete pipeThread;
    pipeThread = nullptr;
}

void TavroConfiguration::ReadExplorerSettings()
{
    ScopedLogSuppression quiet;
    const wxString path = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
    // The user's key is read after the machine's, so its values win: 1 under HKLM and 0 under HKCU
    // end as false. A value missing from both keeps the default.
    for (wxRegKey::StdKey root : {wxRegKey::HKLM, wxRegKey::HKCU}) {
        wxRegKey key(root, path);
        if (!key.Exists())
            continue;
        ReadFlag(key, "Hidden", showHiddenFiles);
        ReadFlag(key, "SuperHidden", showProtectedFiles);
    }
}

SystemImageList& TavroConfiguration::GetSystemImageList()
{
    if (!systemImageList)
        systemImageList = std::make_unique<SystemImageList>();
    return *systemImageList;
}

ShellViewResources TavroConfiguration::GetShellViewResources()
{
    // The list may be gone or not made yet. The result holds plain pointers to objects this
    // application owns, so they must not be used after OnExit has reset the list.
    if (!stateImageList)
        CreateStateImageList();
    return {&GetSystemImageList(), stateImageList.get(), &shareList, showHiddenFiles, showProtectedFiles,
            IsDataFolderClosed()};
}

// Builds a new list each time and destroys the previous one, so pointers obtained earlier become
// invalid.
void TavroConfiguration::CreateStateImageList()
{
    const int size = SystemSmallIconSize;
    const wxIcon overlay = LoadBrandingIcon(StateOverlayIconId, size, size);
    stateImageList = std::make_unique<wxImageList>(size, size, true, 1);
    stateImageList->Add(BlankBitmap());
    std::vector<wxBitmap> composed;
    for (unsigned id : StateIconIds) {
        const wxIcon icon = LoadBrandingIcon(id, size, size);
        wxBitmap image = BlankBitmap();
        {
            // The block ends the memory DC, which releases the bitmap before it is copied.
            wxMemoryDC dc(image);
            DrawIfLoaded(dc, icon);
            DrawIfLoaded(dc, overlay);
        }
        // A blank stands in for a missing icon, because skipping it would shift every later index.
        stateImageList->Add(icon.IsOk() ? wxBitmap(icon) : BlankBitmap());
        composed.push_back(image);
    }
    // The overlaid images are held back until the plain ones are in, which puts each three places
    // after its plain one: icon 2004 is image 2, and with the overlay image 5.
    for (const wxBitmap& image : composed)
        stateImageList->Add(image);
}
