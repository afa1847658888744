/*
 * Runs the start-up window: a loader thread works through Entry and reports stages as events,
 * which the GUI thread turns into rows, dialogs and at last the main window. OnProgress keeps the
 * rows and opens the main window when all three are done; OnLoginResult takes the log-in's outcome
 * and either finishes the third row or asks again through AskForLogin. Both threads use
 * configurationStore and selectedFiles, which this window owns until OpenMainFrame passes them on.
 * Each way out goes through StopLoader, which joins the thread before it deletes them.
 */
#include "conf/app/splash_screen.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/prompter.h"
#include "client/pipe/pipe_events.h"
#include "client/settings/cache_accessors.h"
#include "client/settings/option_accessors.h"
#include "conf/app/encryption_dialog.h"
#include "conf/app/error_dialog.h"
#include "conf/app/login_dialog.h"
#include "conf/app/main_frame.h"
#include "conf/app/progress_spinner.h"
#include "conf/app/utility_services.h"
#include "conf/model/selected_files.h"
#include "platform/files/files.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"
#include "runtime/security/user_admin.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/system/volume_map.h"
#include "runtime/threads/stop_utils.h"
#include "runtime/threads/stoppable_thread.h"
#include "stores/config/configuration_store.h"
#include "stores/state/state_database.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <memory>

namespace {

// Room of a title bar's icon and buttons beside its text, at 96 dpi.
constexpr int TitleBarButtons = 140;
// How long the automatic log-in waits for the pipe's first connection, in ms.
constexpr int ServiceConnectWait = 1000;
// The service itself could not be asked: nothing is backed up meanwhile.
bool IsServiceUnreachable(std::int32_t result)
{
    return result == ResultCode::LoginServiceUnreachable || result == ResultCode::LoginNotAnswered;
}

// Results after which no encryption choice is asked for.
bool SkipsEncryptionChoice(std::int32_t result)
{
    switch (result) {
    case ResultCode::UnknownServerError:
    case ResultCode::ServiceUnavailable:
    case ResultCode::LoginNotAnswered:
    case ResultCode::LoginNotAutomatic:
    case ResultCode::LoginServiceUnreachable:
    case ResultCode::DuplicateMachineId:
    case ResultCode::UserNotFound:
    case ResultCode::InvalidPassword:
        return true;
    default:
        return false;
    }
}

void PostStage(std::int32_t stage)
{
    PostToTopWindow(wxSplashProgressEvent(stage));
}

void PostLoginResult(std::int32_t result)
{
    // NotChosen brings up no encryption dialog here: both results the loader posts are listed in
    // SkipsEncryptionChoice.
    PostToTopWindow(wxLoginResultEvent(0, 0, result, EncryptionType::NotChosen));
}

} // namespace

class SplashScreen::LoaderThread : public StoppableThread {
public:
    // Joinable, so that StopLoader can wait for the thread's end and then delete the object
    // itself.
    explicit LoaderThread(SplashScreen& splash) : StoppableThread(wxTHREAD_JOINABLE), splash(splash) {}

protected:
    // The thread's exit code is a pointer type; wxIntPtr widens Entry's int to that size before
    // the cast.
    ExitCode Work() override { return reinterpret_cast<ExitCode>(wxIntPtr(splash.Entry())); }

private:
    SplashScreen& splash;
};

wxBEGIN_EVENT_TABLE(SplashScreen, wxFrame)
    EVT_BUTTON(wxID_CANCEL, SplashScreen::OnCancel)
    EVT_CLOSE(SplashScreen::OnClose)
wxEND_EVENT_TABLE()

SplashScreen::SplashScreen(UtilityServices& services)
    : wxFrame(
          nullptr, wxID_ANY, FormatBrandingText(TextId::IsStarting, {LoadBrandingText(TextId::ProductOnlineBackup)}),
          wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN),
      services(services)
{
    SetIcons(LoadBrandingIconBundle());
    SetBackgroundColour(*wxWHITE);
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    const wxString rowTexts[] = {LoadBrandingText(TextId::LoadingBackupConfiguration),
                                 LoadBrandingText(TextId::LookingThroughBackupSets),
                                 FormatBrandingText(TextId::LoggingInTo, {LoadBrandingText(TextId::ProductName)})};
    auto* grid = new wxFlexGridSizer(2, 3, 0);
    grid->AddGrowableCol(1);
    // Rows 0 to 2 hold the spinners and row 3 the two stretch spacers. Row 3 takes the spare
    // height and so keeps the Cancel button of row 4 at the bottom.
    grid->AddGrowableRow(3);
    for (size_t row = 0; row < spinners.size(); ++row) {
        spinners[row] = new ProgressSpinner(panel);
        texts[row] = new wxStaticText(panel, wxID_ANY, rowTexts[row]);
        texts[row]->Disable();
        grid->Add(spinners[row]);
        grid->Add(texts[row], 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 7);
    }
    grid->AddStretchSpacer(1);
    grid->AddStretchSpacer(1);
    grid->AddSpacer(0);
    grid->Add(new wxButton(panel, wxID_CANCEL), 0, wxALIGN_RIGHT);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticBitmap(panel, wxID_ANY, LoadBrandingBitmap(3000)));
    column->Add(grid, 1, wxEXPAND | wxALL, 7);
    panel->SetSizerAndFit(column);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(frameSizer);
    // A window manager cuts a title wider than the window: room for it in
    // a bold face, beside the title bar's icon and buttons.
    const wxFont bold = GetFont().Bold();
    int titleWidth = 0;
    GetTextExtent(GetTitle(), &titleWidth, nullptr, nullptr, nullptr, &bold);
    titleWidth += FromDIP(TitleBarButtons);
    // At 96 dpi a title 400 pixels wide needs 540: a window fitted to 480 is widened to 540, one
    // of 600 stays as it is.
    if (GetSize().x < titleWidth) {
        SetSize(titleWidth, -1);
        SetMinSize(GetSize());
    }
    Centre(wxBOTH);
    Bind(wxEVT_SPLASH_PROGRESS, &SplashScreen::OnProgress, this);
    Bind(wxEVT_LOGIN_RESULT, &SplashScreen::OnLoginResult, this);
}

SplashScreen::~SplashScreen()
{
    // The loader holds a reference to this object, so it must have ended even when the window is
    // destroyed without a close event.
    StopLoader();
}

void SplashScreen::StartLoader()
{
    // OnProgress restarts the loader after a failed stage, when the old thread may still be
    // returning from Entry. Joining it first keeps a single writer of the shared members.
    if (loader) {
        loader->RequestStop(nullptr, wxTHREAD_WAIT_BLOCK);
        loader->Wait(wxTHREAD_WAIT_BLOCK);
        delete loader;
    }
    loader = new LoaderThread(*this);
    if (loader->Run() != wxTHREAD_NO_ERROR) {
        LogError("Unable to start the configuration loader.");
        // A thread that never ran needs no join. The null pointer keeps StopLoader from waiting
        // for it later.
        delete loader;
        loader = nullptr;
    }
}

void SplashScreen::StopLoader()
{
    if (loader) {
        // The wait also joins a loader that has already ended.
        loader->RequestStop(nullptr, wxTHREAD_WAIT_BLOCK);
        loader->Wait(wxTHREAD_WAIT_BLOCK);
        delete loader;
        loader = nullptr;
    }
    // The model was built with a pointer to the store, so it goes before the store. Both are
    // nulled, which makes a second call harmless.
    delete selectedFiles;
    selectedFiles = nullptr;
    delete configurationStore;
    configurationStore = nullptr;
}

// The log-in is started before the selection model is built, so the two can overlap and their rows
// may finish in either order. Stop requests are polled between the steps and inside the waits; a
// step under way is finished first, and StopLoader blocks for that long.
int SplashScreen::Entry()
{
    PostStage(SplashConfigurationStarted);
    {
        ScopedLogSuppression quiet;
        // The state database is the service's and the administrators': an
        // ordinary user's utility neither prepares nor reads it.
        if (IsUserAdmin() && !PrepareStateDb()) {
            PostStage(SplashStateDatabaseFailed);
            return 2;
        }
    }
    if (IsStopRequested())
        return 1;
    RefreshVolumeMap();

    // The service rebuilds the shadow-copy file list: 1 asked, 2 building, 0 over.
    bool scanRequested = false;
    if (GetOpenFile() && GetVssBackupSetSupport() && GetVssScan()) {
        // Set before the message goes out: set afterwards, it could overwrite a quick 2 or 0 from
        // the service, and the loop below would wait for a change that had already come.
        SetVssScanning(1);
        if (services.SendPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::VssScan))) {
            scanRequested = true;
            // This wait ends as soon as the rebuild has begun (2) or is over (0). The rest of it
            // is waited for only before the selection model is built, so the configuration and the
            // log-in need not wait.
            while (!IsStopRequested()) {
                const int scanning = GetVssScanning();
                if (scanning == 2 || scanning == 0)
                    break;
                SleepUnlessStopped(50);
            }
            if (IsStopRequested())
                return 1;
        } else {
            // No request went out, so the flag is taken back and scanRequested stays false, which
            // skips the later wait.
            SetVssScanning(0);
        }
    }

    auto store = std::make_unique<ConfigurationStore>();
    if (!store->IsLoaded()) {
        LogError("Unable to load configuration: %s", GetConfigFilePath(0));
        PostStage(SplashConfigurationFailed);
        return 2;
    }
    // Stored before the stage is posted: the stage tells the GUI thread that the store is there.
    // On the failure path above the unique_ptr deletes it instead.
    configurationStore = store.release();
    PostStage(SplashConfigurationDone);
    if (IsStopRequested())
        return 1;
    PostStage(SplashLoginStarted);

    // The account's name is a protected value only root can read: an
    // administrator's automatic log-in names none, and the service logs in
    // with the account it stores. Anyone else types name and password.
    if (GetAutoLogin() && IsUserAdmin() && HasUsername() && GetConfigured()) {
        // The pipe thread connects within its first attempts: a service
        // that runs is not taken for one that does not.
        for (int waited = 0; waited < ServiceConnectWait && !services.IsServiceConnected() && !IsStopRequested();
             waited += 50)
            SleepUnlessStopped(50);
        if (!services.SendPipeMessage(std::make_unique<LoginPipeMessage>(wxString(), ByteBuffer(), false)))
            PostLoginResult(ResultCode::LoginServiceUnreachable);
    } else {
        PostLoginResult(ResultCode::LoginNotAutomatic);
    }

    PostStage(SplashSelectionStarted);
    if (scanRequested) {
        // Here only 0 ends the wait, not 2 as above: the list must be finished before the
        // selection model is built.
        while (!IsStopRequested() && GetVssScanning() != 0)
            SleepUnlessStopped(100);
        if (IsStopRequested())
            return 1;
    }
    selectedFiles = new SelectedFiles(configurationStore, services.GetStatCache());
    if (IsStopRequested())
        return 1;
    PostStage(SplashSelectionDone);
    return 0;
}

void SplashScreen::OnCancel(wxCommandEvent&)
{
    Abandon();
}

void SplashScreen::OnClose(wxCloseEvent&)
{
    // The loader may still store into this window: it ends before the window goes.
    StopLoader();
    Destroy();
}

void SplashScreen::Abandon()
{
    // Close leads to OnClose, which calls StopLoader again; by then there is nothing left to stop
    // or delete.
    StopLoader();
    Close();
}

void SplashScreen::OnProgress(wxSplashProgressEvent& event)
{
    const std::int32_t stage = event.GetStage();
    switch (stage) {
    case SplashConfigurationStarted:
    case SplashSelectionStarted:
    case SplashLoginStarted:
        // Each row has two neighbouring stages, so halving gives its index: 4 and 5 both give row
        // 2, the log-in.
        texts[size_t(stage / 2)]->Enable();
        spinners[size_t(stage / 2)]->Start();
        break;
    case SplashConfigurationDone:
    case SplashSelectionDone:
    case SplashLoginDone:
        spinners[size_t(stage / 2)]->StopDone();
        rowDone[size_t(stage / 2)] = true;
        break;
    case SplashConfigurationFailed:
        // The file is deleted only after a Yes, and the loader starts afresh only if that
        // succeeded. A No or a failed deletion ends the splash screen.
        if (ShowMessage(
                this,
                FormatBrandingText(TextId::CouldNotLoadItsBackupConfiguration, {LoadBrandingText(TextId::ProductName)}),
                LoadBrandingText(TextId::ConfigurationUnreadableCaption), wxYES_NO) == wxID_YES &&
            DeleteFileW(GetConfigFilePath(0).wc_str()))
            StartLoader();
        else
            Abandon();
        break;
    case SplashStateDatabaseFailed:
        ShowMessage(this, LoadBrandingText(TextId::StateDatabaseCannotBeOpened), LoadBrandingText(TextId::ProductName),
                    wxOK | wxICON_ERROR);
        Abandon();
        break;
    default:
        break;
    }
    // Checked after each event, because any of the rows can be the last to finish.
    if (rowDone[0] && rowDone[1] && rowDone[2])
        OpenMainFrame();
}

void SplashScreen::OpenMainFrame()
{
    // Cleared so that a late stage event cannot open a second main window before this one is gone.
    rowDone.fill(false);
    auto* frame = new MainFrame(services, configurationStore, selectedFiles);
    // The main window has these now. They must be null before Close, whose handler would otherwise
    // delete them through StopLoader.
    configurationStore = nullptr;
    selectedFiles = nullptr;
    // Shown and made the top window before this one closes: wxWidgets by default ends the program
    // with its last top-level window.
    frame->Show();
    wxTheApp->SetTopWindow(frame);
    Close();
}

void SplashScreen::OnLoginResult(wxLoginResultEvent& event)
{
    const std::int32_t result = event.GetResult();
    const std::int32_t encryption = event.GetEncryptionType();
    // An accepted choice does not change the result, which is then handled below as usual.
    // Cancelling the dialog gives up the whole start.
    if (!SkipsEncryptionChoice(result) &&
        (encryption == EncryptionType::NotChosen || encryption == EncryptionType::UserKeyMissing)) {
        EncryptionDialog dialog(this, SenderTo(services), encryption == EncryptionType::UserKeyMissing);
        if (GetPrompter().ShowModal(dialog) != wxID_OK) {
            Abandon();
            return;
        }
    }
    if (result == ResultCode::Ok) {
        triedPassword.clear();
        // Queued rather than handled at once, so the row finishes by the same path as the loader's
        // stages and the window closes only after this handler has returned.
        GetEventHandler()->QueueEvent(new wxSplashProgressEvent(SplashLoginDone));
        return;
    }
    if (IsUnreachable(result) && GetAutoLogin()) {
        // Opening as if logged in would hide a service that does not run.
        if (IsServiceUnreachable(result)) {
            ErrorDialog dialog(this, SenderTo(services), result);
            GetPrompter().ShowModal(dialog);
        }
        triedPassword.clear();
        GetEventHandler()->QueueEvent(new wxSplashProgressEvent(SplashLoginDone));
        return;
    }
    if (result == ResultCode::DuplicateMachineId) {
        ShowMessage(this, LoadBrandingText(TextId::ThisComputerIsRegisteredToAnother),
                    LoadBrandingText(TextId::ComputerAlreadyRegistered), wxOK);
    } else if (result != ResultCode::LoginNotAutomatic) {
        ErrorDialog dialog(this, SenderTo(services), result);
        GetPrompter().ShowModal(dialog);
    }
    AskForLogin();
}

void SplashScreen::AskForLogin()
{
    LoginDialog dialog(this);
    // After a refused log-in the user mends what was typed.
    dialog.SetUsername(triedUsername.empty() ? GetUsername() : triedUsername);
    dialog.SetPassword(triedPassword);
    // The dialog has its copy. Cleared here, the password is not kept if the user cancels.
    triedPassword.clear();
    if (GetPrompter().ShowModal(dialog) != wxID_OK) {
        Abandon();
        return;
    }
    triedUsername = dialog.GetUsername();
    triedPassword = dialog.GetPassword();
    // The converted bytes live in the string they came from: it must outlast them.
    const wxString text = dialog.GetPassword();
    const wxScopedCharBuffer password = text.utf8_str();
    ByteBuffer bytes;
    // The length counts UTF-8 bytes without a terminator: "né" is sent as three bytes.
    bytes.AppendData(password.data(), password.length());
    // A message that could not be sent becomes a log-in result of its own, so OnLoginResult
    // reports it like an answer from the service.
    if (!services.SendPipeMessage(
            std::make_unique<LoginPipeMessage>(dialog.GetUsername(), bytes, false)))
        GetEventHandler()->QueueEvent(
            new wxLoginResultEvent(0, 0, ResultCode::LoginServiceUnreachable, EncryptionType::NotChosen));
}
