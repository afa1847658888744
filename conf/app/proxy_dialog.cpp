/*
 * Builds the proxy dialog once, then moves values between three places: the stored settings, the
 * members confirmed by OK, and the controls. The constructor reads the settings into the members
 * and LoadControls copies those into the controls. Each radio click runs UpdateControls, which
 * decides anew which fields can be edited. OK copies the controls into the members and Cancel
 * copies them back. IsModified and Save skip the members: they compare or write the controls
 * against the settings, so the window must still exist when they are called.
 */
#include "conf/app/proxy_dialog.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/prompter.h"
#include "client/settings/option_accessors.h"
#include "conf/app/proxy_lookups.h"
#include "conf/app/wrapping_sizer.h"
#include "net/proxy/parse_proxy_list.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/user_info.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Both entries take any id, so every radio and button of the dialog arrives at one handler;
// OnButton tells OK from the rest by the event's id.
wxBEGIN_EVENT_TABLE(ProxyDialog, wxDialog)
    EVT_RADIOBUTTON(wxID_ANY, ProxyDialog::OnRadio)
    EVT_BUTTON(wxID_ANY, ProxyDialog::OnButton)
wxEND_EVENT_TABLE()

namespace {

// Stands in the password field for the stored password, which the dialog
// never reads: while the field holds it, the password is unchanged.
const wchar_t PasswordPlaceholder[] = L"x7#Kq!2m$Rw9";

// These numbers are the stored values of the setting and also the indexes of typeRadios and of the
// label table in the constructor. A new type needs a place in both, and a case in
// IsProxyTypeUsable.
constexpr int ProxyTypeNone = 0;
constexpr int ProxyTypeAddress = 1;
constexpr int ProxyTypeDefaultSettings = 2;
constexpr int ProxyTypeDetection = 3;
constexpr int ProxyTypeScript = 4;
// The index of the last authentication radio, the one choice that opens the user, password and
// domain fields.
constexpr int AuthTypeCredentials = 2;

// The name is the window's name, not its text: a field starts empty and is filled later.
wxTextCtrl* NewField(wxWindow* parent, const char* name, long style = 0)
{
    return new wxTextCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, style, wxDefaultValidator,
                          name);
}

// Either state closes a control and keeps Save from writing its setting. The callers pass both
// flags of one setting, so each setting is locked on its own.
bool IsLocked(bool forced, bool readOnly)
{
    return forced || readOnly;
}

} // namespace

// Works in three steps whose order matters: create all controls, disable what is locked or cannot
// be looked up, then fill in the values. LoadControls comes last because it indexes both radio
// arrays and uses every field.
ProxyDialog::ProxyDialog(wxWindow* parent, PipeMessageSender sendToService)
    : wxDialog(parent, wxID_ANY, LoadBrandingText(TextId::ProxySettings)),
      sendToService(std::move(sendToService)),
      proxyType(GetProxyType()),
      proxy(GetProxy()),
      pacUrl(GetProxyPacUrl()),
      authType(GetProxyAuthType()),
      domain(GetProxyDomain()),
      user(GetProxyUser())
{
    SetIcons(LoadBrandingIconBundle());
    // Created in the order of the layout, which is the order of the Tab key.
    const unsigned typeTexts[] = {TextId::ConnectDirectly, TextId::UseThisProxy, TextId::UseComputersProxySettings,
                                  TextId::DetectProxyAutomatically, TextId::UseProxyConfigurationScript};
    // Only the first radio carries wxRB_GROUP; the four created after it join its group, so
    // choosing one clears the others. Only the label of the direct connection has the product name
    // put into it.
    const auto addTypeRadio = [&](wxSizer* sizer, int type) {
        const wxString label = type == ProxyTypeNone
                                   ? FormatBrandingText(typeTexts[type], {LoadBrandingText(TextId::ProductName)})
                                   : wxString(LoadBrandingText(typeTexts[type]));
        typeRadios[type] = new wxRadioButton(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize,
                                             type == ProxyTypeNone ? wxRB_GROUP : 0);
        sizer->Add(typeRadios[type], 0, wxALL, 5);
    };
    auto* column = new wxBoxSizer(wxVERTICAL);
    // The service takes the proxy from root alone: say so to anyone else.
    if (!IsProxyForced() && IsProxyReadOnly()) {
        column->Add(new wxWrappingSizer(new wxStaticText(this, wxID_ANY,
                                                         FormatBrandingText(TextId::OnlyRootCanChangeHowReaches,
                                                                            {LoadBrandingText(TextId::ProductName)})),
                                        0),
                    0, wxEXPAND | wxALL, 5);
    }
    addTypeRadio(column, ProxyTypeNone);
    addTypeRadio(column, ProxyTypeAddress);
    proxyField = NewField(this, "proxy");
    auto* proxyRow = new wxBoxSizer(wxHORIZONTAL);
    proxyRow->AddSpacer(10);
    proxyRow->Add(proxyField, 1);
    column->Add(proxyRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    // Created after the address field, so that the Tab key goes from the address radio to its
    // field before it reaches these.
    for (int type : {ProxyTypeDefaultSettings, ProxyTypeDetection, ProxyTypeScript})
        addTypeRadio(column, type);
    auto* pacRow = new wxBoxSizer(wxHORIZONTAL);
    pacRow->AddSpacer(10);
    pacRow->Add(new wxStaticText(this, wxID_ANY, wxString(LoadBrandingText(TextId::ScriptAddress)) + L" "), 0,
                wxALIGN_CENTRE_VERTICAL);
    pacField = NewField(this, "pacurl");
    pacRow->Add(pacField, 1);
    column->Add(pacRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

    auto* authentication = new wxStaticBoxSizer(wxVERTICAL, this, LoadBrandingText(TextId::ProxyAuthentication));
    wxStaticBox* box = authentication->GetStaticBox();
    const unsigned authTexts[] = {TextId::None, TextId::ThisComputersLogIn, TextId::ThisAccount};
    // The first radio starts a second group, which keeps the authentication choice apart from the
    // proxy type.
    for (int type = 0; type < int(authRadios.size()); ++type)
        authRadios[type] = new wxRadioButton(box, wxID_ANY, LoadBrandingText(authTexts[type]), wxDefaultPosition,
                                             wxDefaultSize, type == 0 ? wxRB_GROUP : 0);
    userField = NewField(box, "user");
    passwordField = NewField(box, "password", wxTE_PASSWORD);
    // Dots in the field would say that a password is stored.
    unchangedPassword = HasProxyPassword() ? PasswordPlaceholder : L"";
    // IsModified and Save later compare the field with this same text, so the member must hold
    // exactly what is set here.
    passwordField->SetValue(unchangedPassword);
    domainField = NewField(box, "domain");

    for (wxRadioButton* radio : authRadios)
        authentication->Add(radio, 0, wxALL, 3);
    auto* grid = new wxFlexGridSizer(2, 4, 7);
    // Column 1 holds the fields: they take the extra width while the labels keep theirs.
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(box, wxID_ANY, LoadBrandingText(TextId::ProxyUserName)), 0, wxALIGN_CENTRE_VERTICAL);
    grid->Add(userField, 1, wxEXPAND);
    grid->Add(new wxStaticText(box, wxID_ANY, LoadBrandingText(TextId::ProxyPassword)), 0, wxALIGN_CENTRE_VERTICAL);
    grid->Add(passwordField, 1, wxEXPAND);
    grid->Add(new wxStaticText(box, wxID_ANY, LoadBrandingText(TextId::Domain)), 0, wxALIGN_CENTRE_VERTICAL);
    grid->Add(domainField, 1, wxEXPAND);
    authentication->Add(grid, 0, wxEXPAND | wxALL, 5);
    column->Add(authentication, 0, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The shares are 1, 2, 1, 2 and 1, seven in all: in a row 350 pixels wide the gaps get 50 each
    // and the buttons 100 each, if their minimum sizes allow it.
    buttons->AddStretchSpacer(1);
    auto* ok = new wxButton(this, wxID_OK, LoadBrandingText(TextId::OK));
    ok->SetDefault();
    buttons->Add(ok, 2);
    buttons->AddStretchSpacer(1);
    buttons->Add(new wxButton(this, wxID_CANCEL, LoadBrandingText(TextId::Cancel)), 2);
    buttons->AddStretchSpacer(1);
    column->Add(buttons, 0, wxEXPAND | wxALL, 5);
    SetSizerAndFit(column);
    SetMinSize(GetSize());

    // UpdateControls never enables the type radios again, so disabling them once is enough. They
    // still show the stored type.
    if (IsLocked(IsProxyTypeForced(), IsProxyTypeReadOnly())) {
        for (wxRadioButton* radio : typeRadios)
            radio->Disable();
    }
    if (IsLocked(IsProxyAuthTypeForced(), IsProxyAuthTypeReadOnly())) {
        for (wxRadioButton* radio : authRadios)
            radio->Disable();
    }
    // Starts at type 2 because types 0 and 1 need no lookup and are usable on every system.
    for (int type = ProxyTypeDefaultSettings; type <= ProxyTypeScript; ++type) {
        if (!IsProxyTypeUsable(type))
            typeRadios[type]->Disable();
    }
    Centre(wxBOTH);
    LoadControls();
}

// Also guards the array index in LoadControls: a stored type outside 0 to 4, say 7, ends in the
// default case and counts as unusable.
bool ProxyDialog::IsProxyTypeUsable(int type) const
{
    const ProxyLookups& lookups = GetProxyLookups();
    switch (type) {
    case ProxyTypeNone:
    case ProxyTypeAddress:
        return true;
    case ProxyTypeDefaultSettings:
        return lookups.defaultConfiguration;
    case ProxyTypeDetection:
    case ProxyTypeScript:
        return lookups.proxyForUrl;
    default:
        return false;
    }
}

// Brings the controls to the confirmed values, at construction and again on Cancel. The password
// field is left alone, since no member keeps a confirmed password.
void ProxyDialog::LoadControls()
{
    proxyField->SetValue(proxy);
    pacField->SetValue(pacUrl);
    // A stored type the system cannot look up, or one unknown, means none.
    typeRadios[IsProxyTypeUsable(proxyType) ? proxyType : ProxyTypeNone]->SetValue(true);
    userField->SetValue(user);
    domainField->SetValue(domain);
    // The range check keeps an unknown stored number from indexing past the three radios; the
    // group then stays as it is.
    if (authType >= 0 && authType < int(authRadios.size()))
        authRadios[authType]->SetValue(true);
    // Setting a radio from code sends no radio event, so OnRadio does not run and the fields must
    // be updated here.
    UpdateControls();
}

// Opens a field only when the selected type uses it and its own setting is not locked. With type 4
// and authentication 2, for example, the script address and the three account fields open while
// the proxy address closes. A disabled field keeps its text, which Save still reads.
void ProxyDialog::UpdateControls()
{
    const int type = GetSelectedProxyType();
    proxyField->Enable(type == ProxyTypeAddress && !IsLocked(IsProxyForced(), IsProxyReadOnly()));
    pacField->Enable(type == ProxyTypeScript && !IsLocked(IsProxyPacUrlForced(), IsProxyPacUrlReadOnly()));
    const bool authLocked = IsLocked(IsProxyAuthTypeForced(), IsProxyAuthTypeReadOnly());
    for (wxRadioButton* radio : authRadios)
        radio->Enable(type != ProxyTypeNone && !authLocked);
    // The type is tested as well because a disabled radio keeps its selection: authentication 2
    // can still be selected while the type is none.
    const bool credentials = type != ProxyTypeNone && GetSelectedAuthType() == AuthTypeCredentials;
    userField->Enable(credentials && !IsLocked(IsProxyUserForced(), IsProxyUserReadOnly()));
    passwordField->Enable(credentials && !IsLocked(IsProxyPassForced(), IsProxyPassReadOnly()));
    domainField->Enable(credentials && !IsLocked(IsProxyDomainForced(), IsProxyDomainReadOnly()));
}

int ProxyDialog::GetSelectedProxyType() const
{
    for (int type = 0; type < int(typeRadios.size()); ++type) {
        if (typeRadios[type]->GetValue())
            return type;
    }
    return ProxyTypeNone;
}

// Starts at 1 because 0 is the answer for both the first radio and no selection at all.
int ProxyDialog::GetSelectedAuthType() const
{
    for (int type = 1; type < int(authRadios.size()); ++type) {
        if (authRadios[type]->GetValue())
            return type;
    }
    return 0;
}

void ProxyDialog::OnRadio(wxCommandEvent&)
{
    UpdateControls();
}

// A closed address field is accepted whatever it holds: the user could not correct it, and a
// refusal would leave OK unable to end the dialog.
bool ProxyDialog::IsProxyAddressUsable() const
{
    if (GetSelectedProxyType() != ProxyTypeAddress || !proxyField->IsEnabled())
        return true;
    // The servers are reached over TLS: the list must name a proxy for that.
    wxString host;
    std::uint16_t port = 0;
    // Host and port are only received here and then dropped. The list fails both when it does not
    // parse and when it yields an empty host.
    return ParseProxyList(proxyField->GetValue(), wxString(), wxString(), true, host, port) && !host.empty();
}

// A refused address returns before anything is confirmed: the dialog stays open, the members keep
// their old values and the text is selected for retyping. Otherwise the members and controls are
// brought into line first and the dialog ends last, with the button's id as its result.
void ProxyDialog::OnButton(wxCommandEvent& event)
{
    if (event.GetId() == wxID_OK && !IsProxyAddressUsable()) {
        ShowMessage(this, LoadBrandingText(TextId::TypeProxyAsHostPort), LoadBrandingText(TextId::ProxySettings),
                    wxOK | wxICON_WARNING);
        proxyField->SetFocus();
        proxyField->SelectAll();
        return;
    }
    if (event.GetId() == wxID_OK) {
        proxyType = GetSelectedProxyType();
        proxy = proxyField->GetValue();
        pacUrl = pacField->GetValue();
        authType = GetSelectedAuthType();
        user = userField->GetValue();
        domain = domainField->GetValue();
    } else {
        LoadControls();
    }
    // A second press queued behind the one that ended the dialog does no more.
    if (IsModal())
        EndModal(event.GetId());
}

// Compares with the settings as stored now, not with the confirmed members, so it stays true after
// OK until Save has written the values. A stored type that LoadControls showed as none also counts
// as a difference: stored 2 against selected 0.
bool ProxyDialog::IsModified() const
{
    return GetSelectedProxyType() != GetProxyType() || proxyField->GetValue() != GetProxy() ||
           pacField->GetValue() != GetProxyPacUrl() || GetSelectedAuthType() != GetProxyAuthType() ||
           userField->GetValue() != GetProxyUser() || domainField->GetValue() != GetProxyDomain() ||
           passwordField->GetValue() != unchangedPassword;
}

// Checks each setting's lock separately, so one locked setting does not hold back the others.
void ProxyDialog::Save()
{
    if (!IsLocked(IsProxyTypeForced(), IsProxyTypeReadOnly()))
        SetProxyType(GetSelectedProxyType());
    if (!IsLocked(IsProxyForced(), IsProxyReadOnly()))
        SetProxy(proxyField->GetValue());
    if (!IsLocked(IsProxyPacUrlForced(), IsProxyPacUrlReadOnly()))
        SetProxyPacUrl(pacField->GetValue());
    if (!IsLocked(IsProxyAuthTypeForced(), IsProxyAuthTypeReadOnly()))
        SetProxyAuthType(GetSelectedAuthType());
    if (!IsLocked(IsProxyUserForced(), IsProxyUserReadOnly()))
        SetProxyUser(userField->GetValue());
    if (!IsLocked(IsProxyDomainForced(), IsProxyDomainReadOnly()))
        SetProxyDomain(domainField->GetValue());
    // The password goes out only when it is not locked, authentication 2 is selected and the text
    // differs from what the constructor put in. Emptying a field that held the placeholder is such
    // a difference too, and sends the empty text.
    if (!IsLocked(IsProxyPassForced(), IsProxyPassReadOnly()) && GetSelectedAuthType() == AuthTypeCredentials &&
        passwordField->GetValue() != unchangedPassword)
        sendToService(std::make_unique<SetProxyAuthInfoPipeMessage>(passwordField->GetValue()));
}
