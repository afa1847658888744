#include "status/app/about_dialog.h"

#include "client/desktop/branding_images.h"
#include "conf/app/hyper_link.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/settings/user_info.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace {

constexpr unsigned AboutBitmapId = 3000;
// Without wxST_NO_AUTORESIZE a text shrinks to its own width when its label changes, and centring
// inside the wider column would have no effect.
constexpr long TextStyle = wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE;

} // namespace

AboutDialog::AboutDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, FormatBrandingText(TextId::AboutTitle, {LoadBrandingText(TextId::ProductName)}),
               wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog")
{
    SetBackgroundColour(*wxWHITE);
    auto* bitmap = new wxStaticBitmap(this, wxID_ANY, LoadBrandingBitmap(AboutBitmapId));
    auto* column = new wxBoxSizer(wxVERTICAL);
    const auto addText = [this](const wxString& text) {
        return new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, TextStyle, "staticText");
    };
    column->Add(addText(LoadBrandingText(TextId::Product)), 1, wxEXPAND);
    wxStaticText* version = addText(FormatBrandingText(TextId::Version, {FormatProductVersion(L'.')}));
    column->Add(version, 0, wxEXPAND);
    column->AddStretchSpacer();
    if (const wxString user = GetUsername(); !user.empty()) {
        column->Add(addText(user), 0, wxEXPAND);
        column->AddStretchSpacer();
    }
    // Set by the partner, administrator or e-mail line, so that one stretch follows the group, or
    // none when all three are empty.
    bool accountLines = false;
    for (const wxString& line : {GetPartnerName(), GetAdminName()}) {
        if (line.empty())
            continue;
        column->Add(addText(line), 0, wxEXPAND);
        accountLines = true;
    }
    if (const wxString address = GetAdminEmail(); !address.empty()) {
        auto* link = new wxHyperLink(this, wxID_ANY, address);
        link->SetURL("mailto:" + address);
        column->Add(link, 0, wxALIGN_CENTRE_HORIZONTAL);
        accountLines = true;
    }
    if (accountLines)
        column->AddStretchSpacer();
    wxStaticText* copyright = addText(LoadBrandingText(TextId::CopyrightCProductAuthors));
    column->Add(copyright, 0, wxEXPAND);
    column->AddStretchSpacer();
    // wxID_OK lets wxDialog close the box by itself, so no handler is bound.
    column->Add(new wxButton(this, wxID_OK, LoadBrandingText(TextId::OK), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "button"),
                0, wxALIGN_CENTRE_HORIZONTAL);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The proportions 1 and 2 give the text column twice the bitmap's share of the width.
    row->Add(bitmap, 1, wxALIGN_CENTRE_VERTICAL | wxALL, 7);
    row->Add(column, 2, wxEXPAND | wxALL, 7);
    // The copyright is as wide as twice the version line, which the layout
    // gives first.
    copyright->Wrap(2 * version->GetBestSize().GetWidth());
    // A text that keeps its size measures its wrapped lines anew only when asked.
    copyright->InvalidateBestSize();
    copyright->SetMinSize(copyright->GetBestSize());
    SetSizerAndFit(row);
    SetMinSize(GetSize());
}
