/*
 * Runs set-up as a chain of pages whose order depends on the log-in's outcome, the encryption
 * choice and the loader's progress. The splash screen owns the loader and its data; the wizard
 * keeps two flags that follow the loader's stage events and decide whether the scan page is
 * needed. Page events keep the Next button, banner and height in step with the shown page. When
 * the modal run completes, Finish writes the choices, and Run then either hands over to the splash
 * screen or stops the loader.
 */
#include "conf/app/config_wizard.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/prompter.h"
#include "client/pipe/pipe_events.h"
#include "conf/app/splash_screen.h"
#include "conf/app/utility_services.h"
#include "conf/model/selected_files.h"
#include "conf/wizard/bandwidth_test_page.h"
#include "conf/wizard/encryption_key_page.h"
#include "conf/wizard/encryption_page.h"
#include "conf/wizard/login_wizard_page.h"
#include "conf/wizard/page_texts.h"
#include "conf/wizard/scan_page.h"
#include "conf/wizard/sets_page.h"
#include "conf/wizard/speed_slider_page.h"
#include "conf/wizard/wizard_banner.h"
#include "conf/wizard/wizard_final_page.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/state_keys.h"
#include "stores/config/configuration_store.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

constexpr int BackupCommandWaitMilliseconds = 500;

} // namespace

ConfigWizard::ConfigWizard(UtilityServices& services, SplashScreen* splash) : services(services), splash(splash)
{
    // The pages fill the wizard to its edges; the banner carries the bitmap.
    SetBorder(0);
    Create(nullptr, wxID_ANY, FormatBrandingText(TextId::Setup, {LoadBrandingText(TextId::ProductOnlineBackup)}),
           wxNullBitmap, wxDefaultPosition, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    SetIcons(LoadBrandingIconBundle());
    banner = new WizardBanner(this, LoadBrandingBitmap(3001));
    // Position 0 puts the banner above the page area and the buttons in the wizard's own sizer.
    GetSizer()->Insert(0, banner, 0, wxEXPAND);

    loginPage = new LoginWizardPage(this, *this, SenderTo(services));
    encryptionPage = new EncryptionPage(this, *this, SenderTo(services));
    encryptionKeyPage = new EncryptionKeyPage(this, *this, SenderTo(services));
    scanPage = new ScanPage(this, *this);
    setsPage = new SetsPage(this, *this, services);
    bandwidthTestPage = new BandwidthTestPage(this, *this, services);
    speedPage = new SpeedSliderPage(this, *this, SenderTo(services));
    finalPage = new WizardFinalPage(this);
    // Only the way back is fixed here, as the sets page finds its next page through GetNextPage.
    // The two Chain calls below link their pages in both directions.
    bandwidthTestPage->SetPrev(setsPage);
    wxWizardPageSimple::Chain(bandwidthTestPage, speedPage);
    wxWizardPageSimple::Chain(speedPage, finalPage);

    // Every page, not only the largest two: the stock page area counts as
    // hidden, and collapses, while none of its pages is shown.
    for (wxWizardPage* page : std::initializer_list<wxWizardPage*>{loginPage, encryptionPage, encryptionKeyPage,
                                                                   scanPage, setsPage, bandwidthTestPage, speedPage,
                                                                   finalPage})
        GetPageAreaSizer()->Add(page);

    Bind(wxEVT_SPLASH_PROGRESS, &ConfigWizard::OnSplashProgress, this);
    Bind(wxEVT_LOGIN_RESULT, &ConfigWizard::OnLoginResult, this);
    Bind(wxEVT_PIPE_MESSAGE, &ConfigWizard::OnPipeMessage, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &ConfigWizard::OnPageChanging, this);
    Bind(wxEVT_WIZARD_PAGE_SHOWN, &ConfigWizard::OnPageShown, this);
}

bool ConfigWizard::Run()
{
    // Blocks until the wizard ends; the handlers bound in the constructor run meanwhile, so the
    // step flags are final for this run once it returns.
    const bool completed = GetPrompter().RunWizard(*this, loginPage);
    // A run cancelled on the sets page never left it.
    setsPage->Release();
    if (completed)
        Finish();
    openConfiguration = finalPage->IsOpenSelected();
    if (completed && openConfiguration) {
        // Stage events follow the top window, so the splash screen must take that place before it
        // carries on with the loader.
        wxTheApp->SetTopWindow(splash);
        splash->Show();
        // The splash screen takes up the stages it missed; the log-in is done.
        std::vector<std::int32_t> stages{SplashConfigurationStarted, SplashSelectionStarted, SplashLoginStarted};
        if (firstStepDone)
            stages.push_back(SplashConfigurationDone);
        if (secondStepDone)
            stages.push_back(SplashSelectionDone);
        stages.push_back(SplashLoginDone);
        // ProcessEvent handles each stage before it returns, so the splash screen sees them in the
        // order listed. With only the first step done it gets the three started stages,
        // configuration done and log-in done, and waits for the selection itself.
        for (std::int32_t stage : stages) {
            wxSplashProgressEvent event(stage);
            splash->GetEventHandler()->ProcessEvent(event);
        }
        return true;
    }
    if (completed && finalPage->IsBackupSelected()) {
        // Returning false ends the utility, so the pause gives the command time to leave first.
        services.SendPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::BackupStart));
        wxMilliSleep(BackupCommandWaitMilliseconds);
    }
    // Reached after a cancelled run and after a completed one that does not open the
    // configuration; the loader's data is not needed any more in either case.
    splash->StopLoader();
    return false;
}

void ConfigWizard::Finish()
{
    encryptionPage->Apply();
    encryptionKeyPage->Apply();
    // Both pointers may be null, in which case there is nothing to save. A failed save is logged
    // and the remaining steps still run.
    if (ConfigurationStore* store = splash->GetConfigurationStore(); store && !store->Save())
        LogError("Unable to save the configuration.");
    if (SelectedFiles* selection = splash->GetSelectedFiles(); selection && !selection->Save())
        LogError("Unable to save the backup selection.");
    speedPage->Apply();
    SetFsScan(true);
    SetSetScan(true);
    // Comes last, so the client counts as configured only after the choices above were applied.
    SetConfigured();
}

ConfigurationStore* ConfigWizard::GetConfigurationStore() const
{
    // Asked of the splash screen on each call rather than kept, so a loader restarted by a new
    // log-in leaves no old pointer here.
    return splash->GetConfigurationStore();
}

SelectedFiles* ConfigWizard::GetSelectedFiles() const
{
    return splash->GetSelectedFiles();
}

bool ConfigWizard::IsOwnKeyConfirmed() const
{
    return encryptionKeyPage->IsConfirmed();
}

wxWizardPage* ConfigWizard::LoadingOrSetsPage() const
{
    if (IsScanDone())
        return setsPage;
    return scanPage;
}

// The reverse of the branches in GetNextPage; a change to one needs the same change in the other.
// With an own key chosen the way forward is log-in, encryption, key, and going back from the scan
// page gives the key page.
wxWizardPage* ConfigWizard::BeforeLoadingPage() const
{
    if (loginPage->IsKeyMissing())
        return encryptionKeyPage;
    if (!loginPage->IsEncryptionChoiceNeeded())
        return loginPage;
    if (encryptionPage->IsOwnKeySelected())
        return encryptionKeyPage;
    return encryptionPage;
}

wxWizardPage* ConfigWizard::GetNextPage(const wxWizardPage* page) const
{
    if (page == loginPage) {
        // The missing key is tested first: it leads straight to the key page, past the encryption
        // choice, even if a choice were needed too.
        if (loginPage->IsKeyMissing())
            return encryptionKeyPage;
        if (loginPage->IsEncryptionChoiceNeeded())
            return encryptionPage;
        return LoadingOrSetsPage();
    }
    if (page == encryptionPage)
        return encryptionPage->IsOwnKeySelected() ? encryptionKeyPage : LoadingOrSetsPage();
    if (page == encryptionKeyPage)
        return LoadingOrSetsPage();
    if (page == scanPage)
        return setsPage;
    if (page == setsPage)
        return bandwidthTestPage;
    // Null means no next page from here; the pages with fixed neighbours do not ask this method.
    return nullptr;
}

wxWizardPage* ConfigWizard::GetPrevPage(const wxWizardPage* page) const
{
    if (page == encryptionPage)
        return loginPage;
    // The cast gives both branches of the conditional one pointer type; the two page classes do
    // not convert to each other.
    if (page == encryptionKeyPage)
        return loginPage->IsKeyMissing() ? static_cast<wxWizardPage*>(loginPage) : encryptionPage;
    // Going back from the sets page skips the scan page, which only waits and has nothing to
    // change.
    if (page == scanPage || page == setsPage)
        return BeforeLoadingPage();
    return nullptr;
}

void ConfigWizard::UpdateBanner()
{
    // The texts are a separate interface of a page, hence the cast across; a page without it, or
    // no page at all, gives null and hides the banner.
    const auto* texts = dynamic_cast<const PageTexts*>(GetCurrentPage());
    if (!texts || texts->GetPageTitle().empty()) {
        if (banner->IsShown()) {
            banner->Hide();
            Layout();
        }
        return;
    }
    banner->SetTexts(texts->GetPageTitle(), texts->GetPageDescription());
    // The layout is redone only when the banner appears or disappears, since that changes the room
    // left for the page.
    if (!banner->IsShown()) {
        banner->Show();
        Layout();
    }
}

void ConfigWizard::OnPageChanging(wxWizardEvent& event)
{
    // A page that held Next back (log-in, scan, bandwidth test) is left:
    // the next page starts with Next usable and holds it back itself.
    if (event.IsAllowed())
        GetNextButton()->Enable();
    event.Skip();
}

void ConfigWizard::OnPageShown(wxWizardEvent& event)
{
    // The banner comes first: showing or hiding it changes the page's height, which the fit then
    // measures.
    UpdateBanner();
    FitShownPage();
    event.Skip();
}

void ConfigWizard::FitShownPage()
{
    wxWizardPage* page = GetCurrentPage();
    if (!page || !page->GetSizer())
        return;
    // Texts wrap only once the page has its width, and then take more lines
    // than the page area was made for (more still with larger text): the
    // wizard grows rather than lay the page's controls over each other.
    page->Layout();
    // Measured after the layout, when the wrapped texts have their real height. A page that needs
    // 430 pixels and has 400 makes the wizard 30 higher; one with room to spare never shrinks it.
    const int missing = page->GetSizer()->CalcMin().y - page->GetClientSize().y;
    if (missing <= 0)
        return;
    // The minimum height rises as well, so the user cannot drag the wizard back to a size that is
    // too small for this page.
    SetMinSize(wxSize(GetMinSize().x, std::max(GetMinSize().y, GetSize().y + missing)));
    SetSize(GetSize() + wxSize(0, missing));
    Layout();
}

void ConfigWizard::OnSplashProgress(wxSplashProgressEvent& event)
{
    switch (event.GetStage()) {
    case SplashConfigurationStarted:
        // A started stage takes back an earlier done, so after a restart the step must finish
        // again before it counts.
        firstStepDone = false;
        break;
    case SplashConfigurationDone:
        firstStepDone = true;
        break;
    case SplashSelectionStarted:
        secondStepDone = false;
        break;
    case SplashSelectionDone:
        secondStepDone = true;
        break;
    default:
        break;
    }
    // Called after the flags are set, so the scan page finds IsScanDone up to date when it reacts.
    scanPage->OnSplashProgress(event);
    event.Skip();
}

void ConfigWizard::OnLoginResult(wxLoginResultEvent& event)
{
    // A result that arrives while another page is shown is dropped and does not restart the
    // loader.
    if (GetCurrentPage() != loginPage)
        return;
    if (event.GetResult() == ResultCode::Ok) {
        // A fresh loader for the account just logged in.
        splash->StopLoader();
        // IsScanDone needs both flags, so clearing this one is enough to send the user to the scan
        // page until the new loader has finished. It must happen before the log-in page reacts
        // below.
        secondStepDone = false;
        splash->StartLoader();
    }
    loginPage->OnLoginResult(event);
}

void ConfigWizard::OnPipeMessage(wxPipeMessageEvent& event)
{
    // Passed on whichever page is shown; an event without a message is ignored.
    if (const PipeMessage* message = event.GetMessage())
        bandwidthTestPage->OnPipeMessage(*message);
}
