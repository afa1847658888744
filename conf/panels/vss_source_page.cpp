/*
 * Decides where the system-state files come from: a folder staged earlier, or a new staging
 * restore from the backup. The radio buttons choose between TakeFolder and StageFromBackup, which
 * run when the user goes forward; the page is left only if the chosen one returns true. Both work
 * on the wizard's shared staging helper, and both drop the stored request and the chosen sets when
 * the helper moves to another folder. Paths are shown and typed in display form and converted for
 * the helper.
 */
#include "conf/panels/vss_source_page.h"

#include "client/desktop/prompter.h"
#include "client/text/locale_pictures.h"
#include "client/restore/vss_restore_client.h"
#include "conf/panels/vss_restore_steps.h"
#include "platform/base/last_error.h"
#include "platform/drives/display_path.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/results/result_codes.h"
#include "runtime/temp/temp_files.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/dirdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace {

wxString FormatChoiceLabel(std::int64_t backupTime, bool backedUp)
{
    if (!backedUp)
        return LoadBrandingText(TextId::NoSystemStateOfThisComputer);
    // The stored time is in seconds, as time_t is. It is read only when a system state exists, so
    // a time without one is never shown.
    const wxDateTime time(static_cast<time_t>(backupTime));
    return FormatBrandingText(TextId::RestoreSystemStateThatBackedUp,
                              {LoadBrandingText(TextId::ProductOnlineBackup), time.Format(GetLocaleTimeFormat()),
                               time.Format(GetLocaleDateFormat())});
}

} // namespace

SourcePage::SourcePage(wxWizard* wizard, VssRestoreSteps& steps, const wxString& stagingFolder)
    : wxWizardPageSimple(wizard),
      PageTexts(LoadBrandingText(TextId::RestoreSystemState),
                LoadBrandingText(TextId::ChooseWhereSystemStateFilesCome)),
      wizard(wizard),
      steps(steps)
{
    // Decides the first choice's label and whether it can be picked. It is also preselected only
    // if a system state exists and no staging folder was handed in; otherwise the folder choice
    // is.
    const bool backedUp = steps.HasSystemStateBackup();
    // wxRB_GROUP opens the group and the next radio button, made without it, joins it, so the
    // order of creation matters.
    backupChoice = new wxRadioButton(this, BackupChoiceId, FormatChoiceLabel(steps.GetBackupTime(), backedUp),
                                     wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    backupChoice->Enable(backedUp);
    folderChoice = new wxRadioButton(this, FolderChoiceId, LoadBrandingText(TextId::UseSystemStateFilesRestoredTo));
    folderText = new wxTextCtrl(this, wxID_ANY, ToDisplayPath(stagingFolder.ToStdWstring()));
    browseButton = new wxButton(this, BrowseId, LoadBrandingText(TextId::BrowseFolder));

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddStretchSpacer();
    column->Add(backupChoice, 0, wxBOTTOM, 7);
    column->Add(folderChoice, 0, wxBOTTOM, 7);
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    folderRow->Add(folderText, 1, wxLEFT | wxALIGN_CENTRE_VERTICAL, 20);
    folderRow->Add(browseButton, 0, wxLEFT, 7);
    column->Add(folderRow, 0, wxEXPAND);
    column->AddStretchSpacer();
    auto* margins = new wxBoxSizer(wxHORIZONTAL);
    margins->Add(column, 1, wxEXPAND | wxLEFT | wxRIGHT, 40);
    SetSizer(margins);

    (stagingFolder.empty() && backedUp ? backupChoice : folderChoice)->SetValue(true);
    Bind(wxEVT_RADIOBUTTON, &SourcePage::OnSourceChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &SourcePage::OnPageChanging, this);
    Bind(wxEVT_BUTTON, &SourcePage::OnBrowse, this, BrowseId);
    // Setting a radio button from code sends no event, so the handler is called by hand to match
    // the folder field and Browse to the first choice.
    wxCommandEvent initial;
    OnSourceChanged(initial);
}

void SourcePage::SelectFolder(const wxString& folder)
{
    // Selecting this button clears the other one in its group, so a resumed restore goes through
    // TakeFolder if the user returns to this page and goes on.
    folderChoice->SetValue(true);
    folderText->ChangeValue(ToDisplayPath(folder.ToStdWstring()));
    wxCommandEvent changed;
    OnSourceChanged(changed);
}

void SourcePage::OnSourceChanged(wxCommandEvent&)
{
    const bool folder = folderChoice->GetValue();
    folderText->Enable(folder);
    browseButton->Enable(folder);
}

void SourcePage::OnBrowse(wxCommandEvent&)
{
    wxDirDialog dialog(this, wxDirSelectorPromptStr, wxString(), wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON);
    // The dialog's path is a Linux one, which the field shows as it is.
    if (GetPrompter().ShowModal(dialog) == wxID_OK)
        folderText->SetValue(dialog.GetPath());
}

void SourcePage::OnPageChanging(wxWizardEvent& event)
{
    // Only going forward does any work. The source is tried here, and a false result keeps the
    // page open for another attempt.
    if (event.GetDirection() && !(folderChoice->GetValue() ? TakeFolder() : StageFromBackup())) {
        event.Veto();
        return;
    }
    event.Skip();
}

bool SourcePage::TakeFolder()
{
    VssRestoreClient& helper = steps.GetHelper();
    const wxString typed = folderText->GetValue();
    if (typed.empty()) {
        ShowMessage(wizard, LoadBrandingText(TextId::TypeOrChooseFolderThatHolds),
                    LoadBrandingText(TextId::RestoreSystemState), wxOK | wxICON_INFORMATION);
        return false;
    }
    std::wstring engineForm;
    // A path that cannot be converted gets the same message as a folder the helper refuses.
    if (!FromDisplayPath(typed.ToStdWstring(), engineForm)) {
        ShowMessage(wizard, LoadBrandingText(TextId::ThisFolderDoesNotHoldRestored),
                    LoadBrandingText(TextId::RestoreSystemState), wxOK | wxICON_EXCLAMATION);
        return false;
    }
    const wxString folder(engineForm);
    // The same folder again keeps the chosen sets and the stored request, so going back and on
    // does not lose the user's choice; ForgetRequest below would clear both.
    if (folder == helper.GetStagingDirectory())
        return true;
    if (!helper.SetStagingDirectory(folder)) {
        ShowMessage(wizard, LoadBrandingText(TextId::ThisFolderDoesNotHoldRestored),
                    LoadBrandingText(TextId::RestoreSystemState), wxOK | wxICON_EXCLAMATION);
        return false;
    }
    // Reached only once the helper has accepted the new folder. The old sets and request belonged
    // to the previous one and must not be carried over; a refused folder leaves them as they were.
    steps.ForgetRequest();
    return true;
}

bool SourcePage::StageFromBackup()
{
    VssRestoreClient& helper = steps.GetHelper();
    // Made once per run: going back and on again stages only what it lacks.
    if (!helper.IsCreated() || helper.GetStagingDirectory().empty()) {
        const wxString temp = GetTempDirectory();
        // The error code must be read right after this call fails, before loading a text or
        // showing a message can overwrite it.
        if (!helper.CreateStagingDirectory(temp, steps.GetBackupTime())) {
            // Free space is not the only cause: a temp folder the user may
            // not write to is named as such.
            const wxString message =
                GetLastError() == ERROR_ACCESS_DENIED
                    ? FormatBrandingText(TextId::NoFolderCouldBeMadeForSystem, {ToDisplayPath(temp.ToStdWstring())})
                    : wxString(LoadBrandingText(TextId::NoFolderCouldBeMadeFor));
            ShowMessage(wizard, message, LoadBrandingText(TextId::RestoreSystemState), wxOK | wxICON_HAND);
            return false;
        }
        // The new folder has no request yet, and sets chosen from an earlier folder no longer
        // count.
        steps.ForgetRequest();
    }
    // Runs on every step forward, also with a folder kept from before: files already staged are
    // dropped from the list, and if none remain the result is 0 without a wait dialog.
    const std::int32_t result = steps.StageMetadata();
    // A cancelled wait shows no error but is still not Ok, so the page stays and the user can try
    // again or choose a folder.
    if (result != ResultCode::Ok)
        steps.ShowStagingFailure(result);
    return result == ResultCode::Ok;
}
