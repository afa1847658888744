/*
 * Lets the user check the backup sets to restore and turns that choice into a stored request and
 * staged files. Entering the page rebuilds the list from the staging helper and the wizard's
 * selection; leaving it in either direction writes the choice back. Going forward then asks about
 * failed writers, stores the request, asks about the directory service and stages the files, and a
 * refusal or failure on the way keeps the page. The map from list index to set id links the check
 * marks to the sets, so list and map are always refilled together.
 */
#include "conf/panels/vss_sets_page.h"

#include "client/desktop/prompter.h"
#include "client/restore/vss_restore_client.h"
#include "conf/app/string_wrapper.h"
#include "conf/panels/vss_restore_steps.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/results/result_codes.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/sizer.h>

#include <vector>

namespace {

// The sets' flags: bit 0 the set is backed up, bit 1 its shadow-copy
// components are in the backup, bit 2 its writer failed.
constexpr std::uint32_t RestorableSets = 3;
// Bit 2 alone, so the query made with it is not narrowed to the sets listed or checked on this
// page.
constexpr std::uint32_t FailedWriterSets = 4;

// Folders of the directory service's writer, whose restore needs the
// user's consent.
const wchar_t DirectoryWriterFolder[] = L"VSS\\b2014c9e-8711-4c5c-a5a9-3cf384484757\\";

// In device-independent pixels, which FromDIP scales: 350 becomes 525 at 150 percent.
constexpr int MessageWidth = 350;

} // namespace

VssSetsPage::VssSetsPage(wxWizard* wizard, VssRestoreSteps& steps)
    : wxWizardPageSimple(wizard),
      PageTexts(LoadBrandingText(TextId::ChooseComponents), LoadBrandingText(TextId::CheckSystemComponentsToRestore)),
      wizard(wizard),
      steps(steps)
{
    setList = new wxCheckListBox(this, SetListId);
    authoritativeBox = new wxCheckBox(this, wxID_ANY, LoadBrandingText(TextId::RestoreDirectoryServiceAuthoritatively));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(setList, 1, wxEXPAND | wxALL, 4);
    column->Add(authoritativeBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
    SetSizer(column);

    Bind(wxEVT_WIZARD_PAGE_CHANGED, &VssSetsPage::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &VssSetsPage::OnPageChanging, this);
    Bind(wxEVT_CHECKLISTBOX, &VssSetsPage::OnSetToggled, this, SetListId);
}

void VssSetsPage::SetAuthoritative(bool value)
{
    // Changes only the box; the wizard's own option follows when CollectChoice runs on leaving the
    // page.
    authoritativeBox->SetValue(value);
}

bool VssSetsPage::AnyChecked() const
{
    for (unsigned index = 0; index < setList->GetCount(); ++index) {
        if (setList->IsChecked(index))
            return true;
    }
    return false;
}

void VssSetsPage::OnPageChanged(wxWizardEvent& event)
{
    VssRestoreClient& helper = steps.GetHelper();
    // Rebuilt on each entry, since the user may have gone back and taken another staging folder.
    setList->Clear();
    setIds.clear();
    std::vector<std::int64_t> ids;
    helper.GetBackupSetIds(RestorableSets, ids);
    // The index that Append returns stays valid as a key because the list is unsorted and items
    // are only added until the next Clear.
    for (const std::int64_t id : ids)
        setIds[setList->Append(helper.GetBackupSetName(id))] = id;
    for (const auto& [index, id] : setIds)
        setList->Check(index, steps.GetSelectedSets().count(id) != 0);
    authoritativeBox->SetValue(steps.IsAuthoritative());
    // Checking items from code sends no toggle event, so Next is set here by hand.
    steps.GetNextButton()->Enable(AnyChecked());
    event.Skip();
}

void VssSetsPage::OnSetToggled(wxCommandEvent& event)
{
    // Unchecking one of two checked sets leaves Next enabled through AnyChecked; unchecking the
    // last one disables it.
    steps.GetNextButton()->Enable(setList->IsChecked(event.GetInt()) || AnyChecked());
}

void VssSetsPage::CollectChoice(std::set<wxString>& folders)
{
    VssRestoreClient& helper = steps.GetHelper();
    std::set<std::int64_t>& selected = steps.GetSelectedSets();
    wxArrayString& files = steps.GetSetFiles();
    // Both lists belong to the wizard and survive the page, so without clearing, a set unchecked
    // since the last visit would still be restored.
    files.clear();
    selected.clear();
    for (const auto& [index, id] : setIds) {
        if (!setList->IsChecked(index))
            continue;
        selected.insert(id);
        helper.GetBackupSetFiles(id, files);
        helper.GetBackupSetFolders(id, folders);
    }
    steps.SetAuthoritative(authoritativeBox->GetValue());
}

bool VssSetsPage::ConfirmFailedSets()
{
    VssRestoreClient& helper = steps.GetHelper();
    std::vector<std::int64_t> failed;
    helper.GetBackupSetIds(FailedWriterSets, failed);
    wxString names;
    for (const std::int64_t id : failed) {
        // Relies on CollectChoice having run: a failed set the user did not check raises no
        // question.
        if (steps.GetSelectedSets().count(id))
            names += helper.GetBackupSetName(id) + wxS("\n");
    }
    if (names.empty())
        return true;
    const wxString message =
        WrapText(this, LoadBrandingText(TextId::BackupOfTheseComponentsReportedFailure), FromDIP(MessageWidth)) +
        wxS("\n\n") + names;
    // No is the default button, so pressing Enter does not consent.
    return ShowMessage(wizard, message, LoadBrandingText(TextId::RestoreIncompleteComponents),
                       wxYES_NO | wxNO_DEFAULT | wxICON_HAND) == wxID_YES;
}

bool VssSetsPage::ConfirmDirectoryRestore(const std::set<wxString>& folders)
{
    const wxString prefix(DirectoryWriterFolder);
    // The question is asked at the first match, hence once however many folders match.
    for (const wxString& folder : folders) {
        if (folder.StartsWith(prefix)) {
            return ShowMessage(wizard,
                               WrapText(this, LoadBrandingText(TextId::RestoringDirectoryServiceReplacesThisComputers),
                                        FromDIP(MessageWidth)),
                               LoadBrandingText(TextId::RestoreDirectoryService),
                               wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION) == wxID_YES;
        }
    }
    return true;
}

void VssSetsPage::OnPageChanging(wxWizardEvent& event)
{
    std::set<wxString> folders;
    // Done when going back as well, so that the check marks and the option are there again on the
    // next visit.
    CollectChoice(folders);
    if (event.GetDirection()) {
        if (!ConfirmFailedSets()) {
            event.Veto();
            return;
        }
        // A veto further down leaves this request stored; trying again with the same sets and
        // option reuses it.
        steps.EnsureVssRestoreRequest();
        if (!ConfirmDirectoryRestore(folders)) {
            event.Veto();
            return;
        }
        // Staging comes after both questions, so a refusal copies no files.
        if (const std::int32_t result = steps.StageSetFiles(); result != ResultCode::Ok) {
            steps.ShowStagingFailure(result);
            event.Veto();
            return;
        }
    }
    // Left with nothing checked: the page before has nothing to hold back.
    steps.GetNextButton()->Enable();
    event.Skip();
}
