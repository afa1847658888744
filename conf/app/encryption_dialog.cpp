#include "conf/app/encryption_dialog.h"

#include "client/desktop/branding_images.h"
#include "conf/app/wrapping_sizer.h"
#include "runtime/branding/branding_library.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

EncryptionDialog::EncryptionDialog(wxWindow* parent, bool userKeyMissing)
    : wxDialog(parent, wxID_ANY, LoadBrandingText(1222))
{
    SetIcons(LoadBrandingIconBundle());
    const wxString header = userKeyMissing
                                ? FormatBrandingText(1238, {LoadBrandingText(1002)})
                                : FormatBrandingText(1224, {LoadBrandingText(1001), LoadBrandingText(1002)});
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxWrappingSizer(new wxStaticText(this, wxID_ANY, header), wxEXPAND), 0, wxEXPAND | wxALL, 7);
    column->Add(new wxButton(this, wxID_CANCEL, LoadBrandingText(1326)), 0, wxALIGN_RIGHT | wxALL, 7);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(column, 1, wxEXPAND | wxALL, 3);
    SetSizer(outer);
    SetClientSize(FromDIP(wxSize(420, 160)));
    Layout();
}
