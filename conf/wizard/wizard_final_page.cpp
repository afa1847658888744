/*
 * Builds the page from nested sizers: a bitmap beside a column of texts, then a line, then the
 * choices. The controls are children of the page and wxWidgets destroys them with it, so the
 * stored pointers need no delete. The query methods read the radio buttons at the time of the
 * call.
 */
#include "conf/wizard/wizard_final_page.h"

#include "client/desktop/branding_images.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace {

wxStaticText* BoldText(wxWindow* parent, const wxString& label)
{
    auto* text = new wxStaticText(parent, wxID_ANY, label);
    text->SetFont(text->GetFont().Bold());
    return text;
}

} // namespace

WizardFinalPage::WizardFinalPage(wxWizard* wizard)
    : wxWizardPageSimple(wizard),
      PageTexts(LoadBrandingText(TextId::SetupComplete), LoadBrandingText(TextId::YourBackupIsSetUp))
{
    SetBackgroundColour(*wxWHITE);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    // Together with the equal spacer at the end, this centres the texts vertically beside the
    // bitmap.
    texts->AddStretchSpacer(1);
    auto* firstLine = new wxBoxSizer(wxHORIZONTAL);
    firstLine->Add(BoldText(this, wxString(LoadBrandingText(TextId::SetupDone)) + "  "));
    firstLine->Add(new wxStaticText(
        this, wxID_ANY,
        FormatBrandingText(TextId::BacksThisComputerUpFromNow, {LoadBrandingText(TextId::ProductName)})));
    texts->Add(firstLine, 0, wxLEFT | wxRIGHT, 14);
    texts->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
    texts->Add(BoldText(this, LoadBrandingText(TextId::ChangesLater)), 0, wxLEFT | wxRIGHT, 14);
    texts->Add(new wxStaticText(
                   this, wxID_ANY,
                   FormatBrandingText(TextId::OpenConfigurationAtAnyTimeTo, {LoadBrandingText(TextId::ProductName)})),
               0, wxLEFT | wxRIGHT, 14);
    texts->AddStretchSpacer(1);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticBitmap(this, wxID_ANY, LoadBrandingBitmap(3010)));
    top->Add(texts, 1, wxEXPAND);

    // A hidden first button of the group keeps the three unselected at first.
    auto* none = new wxRadioButton(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    // It is in no sizer and takes no space. The visible buttons lack wxRB_GROUP and so join its
    // group; a button with that style created in between would split them off.
    none->Hide();
    backupOption = new wxRadioButton(this, wxID_ANY, LoadBrandingText(TextId::StartBackupNow));
    endOption = new wxRadioButton(
        this, wxID_ANY, FormatBrandingText(TextId::CloseAndLetBackUpOn, {LoadBrandingText(TextId::ProductName)}));
    openOption = new wxRadioButton(this, wxID_ANY, LoadBrandingText(TextId::OpenConfigurationOption));
    // Exactly one button of a group is selected, so giving that place to the hidden one leaves the
    // visible ones clear.
    none->SetValue(true);
    auto* options = new wxBoxSizer(wxVERTICAL);
    for (wxRadioButton* option : {backupOption, endOption, openOption})
        options->Add(option, 0, wxALL, 4);

    auto* column = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 gives spare height to the upper part; the options keep theirs.
    column->Add(top, 1, wxEXPAND);
    column->Add(new wxStaticLine(this), 0, wxEXPAND);
    column->Add(options, 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, 10);
    SetSizer(column);
}

bool WizardFinalPage::IsBackupSelected() const
{
    // Also false while the hidden button still holds the selection.
    return backupOption->GetValue();
}

bool WizardFinalPage::IsOpenSelected() const
{
    return openOption->GetValue();
}
