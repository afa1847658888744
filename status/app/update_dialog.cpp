/*
 * Lays out a question of fixed size, a line of text above an OK and a Cancel button, with its
 * words taken from the branding module. It needs no handlers, since wxDialog closes itself on
 * these two standard ids.
 */
#include "status/app/update_dialog.h"

#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

UpdateDialog::UpdateDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, FormatBrandingText(TextId::Update, {LoadBrandingText(TextId::ProductName)}),
               wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog")
{
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // Proportion 1 on both buttons makes them equally wide; their facing borders of 3 leave a gap
    // of 6.
    buttons->Add(new wxButton(this, wxID_OK, LoadBrandingText(TextId::OK), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 1, wxRIGHT, 3);
    buttons->Add(new wxButton(this, wxID_CANCEL, LoadBrandingText(TextId::Cancel), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 1, wxLEFT, 3);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(
        new wxStaticText(this, wxID_ANY,
                         FormatBrandingText(TextId::NewVersionOfIsReady, {LoadBrandingText(TextId::ProductName)}),
                         wxDefaultPosition, wxDefaultSize, 0, "staticText"),
        0, wxALL, 7);
    column->Add(buttons, 1, wxALIGN_CENTRE_HORIZONTAL | wxALL, 7);
    SetSizerAndFit(column);
    // Comes after the fit, so that the minimum is the size the branded texts needed.
    SetMinSize(GetSize());
}
