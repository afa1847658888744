/*
 * Shows the loader's two phases as two spinners and holds Next back until the scan is done. Each
 * loader stage reaches OnSplashProgress, which moves the matching spinner and, if this page is the
 * current one, updates Next. Stages that pass while another page is shown still move the spinners,
 * and OnPageChanged catches up on the button when this page appears. Whether the scan is done is
 * asked of SetupSteps, not worked out from the spinners.
 */
#include "conf/wizard/scan_page.h"

#include "conf/app/progress_spinner.h"
#include "conf/app/splash_progress_event.h"
#include "conf/app/wrapping_sizer.h"
#include "conf/wizard/setup_steps.h"
#include "conf/wizard/side_column.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

ScanPage::ScanPage(wxWizard* wizard, SetupSteps& steps)
    : wxWizardPage(wizard),
      PageTexts(LoadBrandingText(TextId::Loading), FormatBrandingText(TextId::LoadsBackupConfigurationOfThisComputer,
                                                                      {LoadBrandingText(TextId::ProductName)})),
      wizard(wizard),
      steps(steps)
{
    SetBackgroundColour(*wxWHITE);
    auto* content = new wxBoxSizer(wxVERTICAL);
    // The same sentence as the banner's description, with a different product name filled in.
    auto* intro = new wxStaticText(this, wxID_ANY,
                                   FormatBrandingText(TextId::LoadsBackupConfigurationOfThisComputer,
                                                      {LoadBrandingText(TextId::ProductOnlineBackup)}),
                                   wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    content->Add(new wxWrappingSizer(intro, wxALIGN_CENTRE_HORIZONTAL), 0, wxEXPAND);
    content->AddSpacer(2);
    content->Add(new wxStaticLine(this), 0, wxEXPAND);
    content->AddSpacer(2);
    // Two columns filled row by row, so each spinner must be added directly before its own label.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    firstSpinner = new ProgressSpinner(this);
    secondSpinner = new ProgressSpinner(this);
    grid->Add(firstSpinner);
    grid->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::LoadingBackupConfiguration)), 0,
              wxALIGN_CENTRE_VERTICAL | wxLEFT, 7);
    grid->Add(secondSpinner);
    grid->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::LookingThroughBackupSets)), 0,
              wxALIGN_CENTRE_VERTICAL | wxLEFT, 7);
    content->Add(grid, 0, wxALIGN_CENTRE_HORIZONTAL);
    content->AddSpacer(2);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Proportion 6 between two spacers of 1 gives the content about 6/8 of the width beside the
    // side column.
    AddSideColumnRow(this, row, {3007, 4006, 5105}, content, 6);
    SetSizer(row);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &ScanPage::OnPageChanged, this);
}

wxWizardPage* ScanPage::GetPrev() const
{
    return steps.GetPrevPage(this);
}

wxWizardPage* ScanPage::GetNext() const
{
    return steps.GetNextPage(this);
}

void ScanPage::OnSplashProgress(wxSplashProgressEvent& event)
{
    switch (event.GetStage()) {
    case SplashConfigurationStarted:
        firstSpinner->Start();
        break;
    case SplashConfigurationDone:
        firstSpinner->StopDone();
        break;
    case SplashSelectionStarted:
        secondSpinner->Start();
        break;
    case SplashSelectionDone:
        secondSpinner->StopDone();
        break;
    // Other stages leave the spinners alone but still go through the update of Next below.
    default:
        break;
    }
    // The button belongs to the whole wizard, so it is touched only while this page is the current
    // one; otherwise a late stage would change Next under another page. IsScanDone already counts
    // this stage, as the wizard notes it first.
    if (wizard->GetCurrentPage() == this)
        steps.GetNextButton()->Enable(steps.IsScanDone());
    event.Skip();
}

void ScanPage::OnPageChanged(wxWizardEvent& event)
{
    steps.GetNextButton()->Enable(steps.IsScanDone());
    event.Skip();
}
