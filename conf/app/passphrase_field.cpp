#include "conf/app/passphrase_field.h"

#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace {

constexpr int ShownMinimumHeight = 75;

} // namespace

PassphraseField::PassphraseField(wxWindow* parent, const wxString& name)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, name)
{
    // The toolkit masks only single-line fields, hence a second field for
    // the pass phrase shown.
    masked = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    shown = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(-1, ShownMinimumHeight),
                           wxTE_MULTILINE);
    shown->Hide();
    show = new wxCheckBox(this, wxID_ANY, LoadBrandingText(TextId::ShowPassPhrase));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(masked, 0, wxEXPAND);
    column->Add(shown, 0, wxEXPAND);
    column->Add(show, 0, wxTOP, 7);
    SetSizer(column);
    show->Bind(wxEVT_CHECKBOX, &PassphraseField::OnShow, this);
}

wxTextCtrl* PassphraseField::GetField() const
{
    return show->GetValue() ? shown : masked;
}

wxString PassphraseField::GetValue() const
{
    return GetField()->GetValue();
}

void PassphraseField::SetValue(const wxString& passphrase)
{
    GetField()->SetValue(passphrase);
}

bool PassphraseField::IsMasked() const
{
    return masked->IsShown();
}

void PassphraseField::SetFocus()
{
    GetField()->SetFocus();
}

void PassphraseField::OnShow(wxCommandEvent& event)
{
    wxTextCtrl* from = event.IsChecked() ? masked : shown;
    wxTextCtrl* to = event.IsChecked() ? shown : masked;
    wxString text = from->GetValue();
    // A single-line field holds no line feeds; the key ignores them anyway.
    if (to == masked)
        text.Replace("\n", wxString());
    to->ChangeValue(text);
    from->ChangeValue(wxString());
    from->Hide();
    to->Show();
    // The shown field is taller: the windows up to the top one lay out
    // anew, and the top one grows when its content no longer fits.
    for (wxWindow* window = this; window; window = window->GetParent()) {
        window->InvalidateBestSize();
        if (window->IsTopLevel()) {
            const wxSize client = window->GetClientSize();
            if (wxSizer* sizer = window->GetSizer(); sizer && sizer->GetMinSize().y > client.y)
                window->SetClientSize(client.x, sizer->GetMinSize().y);
            window->Layout();
            break;
        }
        window->Layout();
    }
}
