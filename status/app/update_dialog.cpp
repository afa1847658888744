#include "status/app/update_dialog.h"

#include "runtime/branding/branding_library.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

UpdateDialog::UpdateDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, FormatBrandingText(1113, {LoadBrandingText(1002)}), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog")
{
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, LoadBrandingText(1325), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"),
                 1, wxRIGHT, 3);
    buttons->Add(
        new wxButton(this, wxID_CANCEL, LoadBrandingText(1326), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"), 1,
        wxLEFT, 3);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, FormatBrandingText(1114, {LoadBrandingText(1002)}),
                                 wxDefaultPosition, wxDefaultSize, 0, "staticText"),
                0, wxALL, 7);
    column->Add(buttons, 1, wxALIGN_CENTRE_HORIZONTAL | wxALL, 7);
    SetSizerAndFit(column);
    SetMinSize(GetSize());
}
