/*
 * Asks which kind of key to use and reports the answer only when Apply runs. OnPageChanging just
 * remembers that the user went forward; the radio buttons themselves hold the choice, so Apply
 * sends what is selected at that time, not what was selected at Next. For an own key the message
 * also depends on the key page's confirmation, asked through the steps.
 */
#include "conf/wizard/encryption_page.h"

#include "conf/app/wrapping_sizer.h"
#include "conf/wizard/setup_steps.h"
#include "conf/wizard/side_column.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

EncryptionPage::EncryptionPage(wxWizard* wizard, SetupSteps& steps, PipeMessageSender sendToService)
    : wxWizardPage(wizard),
      PageTexts(LoadBrandingText(TextId::Encryption),
                FormatBrandingText(TextId::ChooseHowEncryptsYourFiles, {LoadBrandingText(TextId::ProductName)})),
      steps(steps),
      sendToService(std::move(sendToService))
{
    SetBackgroundColour(*wxWHITE);
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->AddSpacer(2);
    auto* intro = new wxStaticText(
        this, wxID_ANY,
        FormatBrandingText(TextId::EncryptsYourFilesBeforeTheyLeave,
                           {LoadBrandingText(TextId::ProductOnlineBackup), LoadBrandingText(TextId::ProductName)}),
        wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    content->Add(new wxWrappingSizer(intro, wxALIGN_CENTRE_HORIZONTAL), 0, wxEXPAND);
    content->AddSpacer(2);
    content->Add(new wxStaticLine(this), 0, wxEXPAND);
    content->AddSpacer(2);
    defaultKeyOption = new wxRadioButton(
        this, wxID_ANY, FormatBrandingText(TextId::UseDefaultKey, {LoadBrandingText(TextId::ProductName)}),
        wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    ownKeyOption = new wxRadioButton(this, wxID_ANY, LoadBrandingText(TextId::UsePersonalKey));
    // Preselected, so a user who merely presses Next gets type 0.
    defaultKeyOption->SetValue(true);
    content->Add(defaultKeyOption, 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, 5);
    content->Add(ownKeyOption, 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, 5);
    content->AddSpacer(2);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    AddSideColumnRow(this, row, {3006, 4005, 5104}, content, 16);
    SetSizer(row);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &EncryptionPage::OnPageChanging, this);
}

wxWizardPage* EncryptionPage::GetPrev() const
{
    // The neighbours are looked up through the steps at each call, not linked once as with
    // wxWizardPageSimple, so the order of pages can depend on choices made so far.
    return steps.GetPrevPage(this);
}

wxWizardPage* EncryptionPage::GetNext() const
{
    return steps.GetNextPage(this);
}

bool EncryptionPage::IsOwnKeySelected() const
{
    return ownKeyOption->GetValue();
}

void EncryptionPage::OnPageChanging(wxWizardEvent& event)
{
    // Not cleared again: going back later does not withdraw the choice.
    if (event.GetDirection())
        leftForward = true;
    event.Skip();
}

void EncryptionPage::Apply()
{
    if (!leftForward)
        return;
    // An own key that was not confirmed sends nothing at all, neither type 1 nor type 0.
    if (IsOwnKeySelected()) {
        // The key follows in the key page's own message.
        if (steps.IsOwnKeyConfirmed())
            sendToService(std::make_unique<EncryptionPipeMessage>(1, ByteBuffer()));
        return;
    }
    // The default key needs no key bytes, so the buffer is empty.
    sendToService(std::make_unique<EncryptionPipeMessage>(0, ByteBuffer()));
}
