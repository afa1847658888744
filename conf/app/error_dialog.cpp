#include "conf/app/error_dialog.h"

#include "client/text/status_texts.h"
#include "runtime/branding/branding_library.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

ErrorDialog::ErrorDialog(wxWindow* parent, std::int32_t code)
    : wxDialog(parent, wxID_ANY, FormatBrandingText(1367, {LoadBrandingText(1002)}))
{
    const wxString message = FormatBrandingText(1368, {GetStatusDescription(code), GetStatusText(code)});
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, message), 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, 12);
    column->Add(new wxButton(this, wxID_OK, LoadBrandingText(1325)), 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, 12);
    SetSizerAndFit(column);
}
