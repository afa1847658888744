/*
 * Shows one of two messages, picked by the kind passed to the constructor, above an OK button. The
 * quota message also gets a check box that mirrors the quota warning option in reverse: it is read
 * while the box is built and written on each click, so closing the box has nothing left to save.
 * For other kinds the check box pointer stays null.
 */
#include "status/app/alert_box.h"

#include "client/desktop/branding_images.h"
#include "client/settings/option_accessors.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

AlertBox::AlertBox(wxWindow* parent, int kind)
    : wxDialog(parent, wxID_ANY,
               FormatBrandingText(kind == QuotaAlert ? TextId::QuotaReached : TextId::NoRecentBackup,
                                  {LoadBrandingText(TextId::ProductName)}),
               wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      kind(kind)
{
    SetIcons(LoadBrandingIconBundle());
    const wxString text = kind == QuotaAlert
                              ? wxString(LoadBrandingText(TextId::YourAccountHasUsedUpIts))
                              : FormatBrandingText(TextId::YourFilesHaveNotBeenBacked,
                                                   {wxString::Format("%lld", (long long)GetWarningDays())});
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL,
                                 "staticText"),
                0, wxEXPAND | wxALL, 7);
    if (kind == QuotaAlert) {
        dontWarnAgain = new wxCheckBox(this, DontWarnAgainId, LoadBrandingText(TextId::DoNotWarnMeAgain),
                                       wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check");
        // The box says "do not warn", the option says "warn", so the value is negated here and
        // again in OnDontWarnAgain. SetValue sends no check box event, so filling in the state
        // writes nothing back.
        dontWarnAgain->SetValue(!GetQuotaWarn());
        dontWarnAgain->Bind(wxEVT_CHECKBOX, &AlertBox::OnDontWarnAgain, this);
        column->Add(dontWarnAgain, 0, wxALIGN_CENTRE_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    }
    column->Add(new wxButton(this, wxID_OK, LoadBrandingText(TextId::OK), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "button"),
                0, wxALIGN_CENTRE_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    SetSizerAndFit(column);
    SetMinSize(GetSize());
}

void AlertBox::OnDontWarnAgain(wxCommandEvent& event)
{
    // Ticking the box stores false, clearing it stores true.
    SetQuotaWarn(!event.IsChecked());
}
