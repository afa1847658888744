/*
 * Builds the four-page restore wizard and holds the state its pages share: the staging helper, the
 * chosen sets and files, the authoritative option and the stored request's id. Run checks for
 * administrator rights, may resume the last restore on the sets page, and hands the dialog to the
 * prompter. The pages then call back through VssRestoreSteps: the source page stages the metadata,
 * the sets page stores the VSS request and stages the files, and the progress page starts what was
 * stored. Both kinds of staging go through Stage.
 */
#include "conf/panels/vss_restore_wizard.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/prompter.h"
#include "conf/app/error_dialog.h"
#include "conf/panels/vss_progress_page.h"
#include "conf/panels/vss_results_page.h"
#include "conf/panels/vss_sets_page.h"
#include "conf/panels/vss_source_page.h"
#include "conf/panels/wait_for_restore_dlg.h"
#include "conf/wizard/wizard_banner.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/results/result_codes.h"
#include "runtime/security/user_admin.h"

#include <wx/sizer.h>

namespace {

// A staging restore that could not be stored or followed.
constexpr std::int32_t StagingRequestFailed = -3;

} // namespace

VssRestoreWizard::VssRestoreWizard(wxWindow* parent, ConfigPipeClientThread* pipe, std::int64_t backupTime,
                                   const wxString& stagingFolder)
    : pipe(pipe), backupTime(backupTime), stagingFolderText(stagingFolder)
{
    // The parameter hides the member of the same name, so this-> is needed for the looked-up time
    // to reach the member that the pages read later.
    if (this->backupTime == -1)
        GetVssBackupTime(helper.GetManifest(), this->backupTime);
    // A backup time of the restore tab may predate every system state.
    systemStateBackedUp = HasVssBackupAt(helper.GetManifest(), this->backupTime);
    // The pages fill the wizard to its edges; the banner carries the bitmap.
    SetBorder(0);
    Create(parent, wxID_ANY, LoadBrandingText(TextId::SystemStateRestore), wxNullBitmap, wxDefaultPosition,
           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    banner = new WizardBanner(this, LoadBrandingBitmap(3001));
    GetSizer()->Insert(0, banner, 0, wxEXPAND);

    // The pages come after Create because they are its child windows, and after the backup time
    // and systemStateBackedUp because SourcePage reads both in its constructor.
    sourcePage = new SourcePage(this, *this, stagingFolderText);
    setsPage = new VssSetsPage(this, *this);
    progressPage = new ProgressPage(this, *this);
    resultsPage = new ResultsPage(this, *this);
    wxWizardPageSimple::Chain(sourcePage, setsPage);
    wxWizardPageSimple::Chain(setsPage, progressPage);
    wxWizardPageSimple::Chain(progressPage, resultsPage);
    // Each page joins the page area's sizer, so that the wizard is sized for the largest of them
    // and not just for the first.
    for (wxWizardPage* page : std::initializer_list<wxWizardPage*>{sourcePage, setsPage, progressPage, resultsPage})
        GetPageAreaSizer()->Add(page);

    Bind(wxEVT_WIZARD_PAGE_SHOWN, &VssRestoreWizard::OnPageShown, this);
}

VssRestoreWizard::~VssRestoreWizard() = default;

void VssRestoreWizard::Run()
{
    // Every request goes into state.dat, which only administrators may change.
    if (!IsUserAdmin()) {
        ShowMessage(GetParent(), LoadBrandingText(TextId::OnlyAdministratorCanRestoreSystemState),
                    LoadBrandingText(TextId::SystemStateRestore), wxOK | wxICON_HAND);
        return;
    }
    wxWizardPage* firstPage = sourcePage;
    std::int64_t lastId = -1;
    wxString lastFolder;
    bool lastAuthoritative = false;
    std::int32_t lastResult = 0;
    std::set<std::int64_t> lastSets;
    // The tests run in this order so that the helper is pointed at the old folder only once a
    // record was read and names at least one set.
    if (restoreDb.GetLastRestoreInfo(lastId, lastFolder, lastAuthoritative, lastResult, lastSets) &&
        !lastSets.empty() && helper.SetStagingDirectory(lastFolder)) {
        if (ShowMessage(GetParent(), LoadBrandingText(TextId::LastSystemStateRestoreDidNot),
                        LoadBrandingText(TextId::ContinueSystemStateRestore), wxYES_NO | wxICON_QUESTION) == wxID_YES) {
            // A new request is stored on the way: the last one stays as it ended.
            selectedSets = lastSets;
            // The option goes to the wizard as well as to the box, because the sets page refills
            // its box and its check marks from the wizard when it is shown.
            authoritative = lastAuthoritative;
            sourcePage->SelectFolder(helper.GetStagingDirectory());
            setsPage->SetAuthoritative(authoritative);
            firstPage = setsPage;
        } else {
            // The condition above has already switched the helper to the old folder, so a No has
            // to let go of it before the source page opens.
            helper.ClearStagingDirectory();
        }
    }
    GetPrompter().RunWizard(*this, firstPage);
}

void VssRestoreWizard::ForgetRequest()
{
    // With the id at -1 the next EnsureVssRestoreRequest stores a request whatever the requested
    // copies still hold.
    vssRestoreId = -1;
    selectedSets.clear();
}

std::int32_t VssRestoreWizard::Stage(wxArrayString files, bool internal, unsigned messageId)
{
    // The list is a copy, so dropping the names already staged leaves the caller's setFiles whole.
    // With three of four files in the folder, one is requested; with all four there, no request is
    // made and the result is 0.
    helper.RemoveStagedFiles(files);
    if (files.empty())
        return 0;
    const std::int64_t restoreId = helper.RequestStagingRestore(files, internal);
    // The dialog below takes the pipe by reference, so a null one has to end here.
    if (restoreId < 0 || !pipe)
        return StagingRequestFailed;
    WaitForRestoreDlg wait(this, *pipe, restoreId, LoadBrandingText(TextId::PreparingRestoreTitle),
                           LoadBrandingText(messageId));
    // The outcome is read from the dialog after it closes; the modal return code is not used.
    GetPrompter().ShowModal(wait);
    return wait.GetResult();
}

std::int32_t VssRestoreWizard::StageMetadata()
{
    return Stage(helper.GetStagingFiles(), true, TextId::RestoringSystemStatesDescription);
}

std::int32_t VssRestoreWizard::StageSetFiles()
{
    return Stage(setFiles, false, TextId::RestoringSystemComponentsFiles);
}

void VssRestoreWizard::ShowStagingFailure(std::int32_t result)
{
    if (result == CancelCode::User)
        return;
    ErrorDialog dialog(this, SenderThrough(pipe), result);
    GetPrompter().ShowModal(dialog);
}

void VssRestoreWizard::EnsureVssRestoreRequest()
{
    // A request stored for other sets would restore a set the user unchecked.
    if (vssRestoreId != -1 && requestedSets == selectedSets && requestedAuthoritative == authoritative)
        return;
    // Example: sets 3 and 5 were stored, then the user goes back and unchecks 5. The sets differ,
    // so a new request replaces the id. If storing fails the id is -1, and the next call tries
    // again even for the same choice.
    vssRestoreId = helper.RequestVssRestore(selectedSets, authoritative);
    requestedSets = selectedSets;
    requestedAuthoritative = authoritative;
}

void VssRestoreWizard::OnPageShown(wxWizardEvent& event)
{
    // The texts come from the pages' second base class, which wxWizardPage knows nothing of, hence
    // the cast across.
    if (const auto* texts = dynamic_cast<const PageTexts*>(GetCurrentPage()))
        banner->SetTexts(texts->GetPageTitle(), texts->GetPageDescription());
    event.Skip();
}
