/*
 * Builds an error window from one result code: its two texts, the support team's address and the
 * support details are fetched once and shared by the message, the support link and that link's
 * address. The proxy text and link are added for the codes OffersProxySettings accepts. Following
 * the proxy link arrives as a button event in OnProxyLink, which runs a ProxyDialog over this
 * window and saves it when it ends with OK.
 */
#include "conf/app/error_dialog.h"

#include "client/desktop/prompter.h"
#include "client/text/status_texts.h"
#include "client/text/support_texts.h"
#include "conf/app/hyper_link.h"
#include "client/desktop/launch_url.h"
#include "conf/app/proxy_dialog.h"
#include "conf/app/string_wrapper.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/results/result_codes.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

// wxHyperLink sends a button event with its own id when followed, so the proxy link is handled
// like a button. The support link has no entry here and thereby falls back to opening its address.
wxBEGIN_EVENT_TABLE(ErrorDialog, wxDialog)
    EVT_BUTTON(ErrorDialog::ProxyLinkId, ErrorDialog::OnProxyLink)
wxEND_EVENT_TABLE()

namespace {

// Width of the wrapped description, at 96 dpi.
constexpr int TextWidth = 420;

} // namespace

bool ErrorDialog::OffersProxySettings(std::int32_t code)
{
    return code == ResultCode::ConnectFailed || code == ResultCode::ProxyConnectFailed;
}

// Inside the body, sendToService names the parameter, already moved from. Code that needs the
// sender here must write this->sendToService.
ErrorDialog::ErrorDialog(wxWindow* parent, PipeMessageSender sendToService, std::int32_t code)
    : wxDialog(parent, wxID_ANY, FormatBrandingText(TextId::Error, {LoadBrandingText(TextId::ProductName)})),
      sendToService(std::move(sendToService))
{
    const wxString description = GetStatusDescription(code);
    const wxString shortText = GetStatusText(code);
    const wxString supportTeam = LoadBrandingText(TextId::SupportProductAddress);
    const wxString details = FormatSupportDetails();

    auto* column = new wxBoxSizer(wxVERTICAL);
    // A description says what the user can do: a paragraph, not one long line.
    column->Add(new wxStaticText(this, wxID_ANY,
                                 WrapText(this, FormatBrandingText(TextId::OperationFailed, {description, shortText}),
                                          FromDIP(TextWidth))),
                0, wxALIGN_CENTRE_HORIZONTAL | wxALL, 12);
    auto* support = new wxHyperLink(
        this, SupportLinkId,
        FormatBrandingText(TextId::SendThisErrorToSupportTeam, {description, shortText, supportTeam, details}));
    // The report's texts are inserts of an address: encoded, they cannot change it.
    support->SetURL(FormatBrandingAddress(TextId::SubjectBodyUrl, {supportTeam, shortText, details}));
    column->Add(support, 0, wxALIGN_CENTRE_HORIZONTAL | wxLEFT | wxRIGHT, 7);
    if (OffersProxySettings(code)) {
        column->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::ProxyMayStandBetweenThisComputer)), 0,
                    wxALIGN_CENTRE_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 12);
        column->Add(new wxHyperLink(this, ProxyLinkId, LoadBrandingText(TextId::ChangeProxySettings)), 0,
                    wxALIGN_CENTRE_HORIZONTAL | wxLEFT | wxRIGHT, 7);
    }
    auto* ok = new wxButton(this, wxID_OK, LoadBrandingText(TextId::OK));
    ok->SetDefault();
    // Enter closes the dialog: it must not follow the support link above.
    ok->SetFocus();
    column->Add(ok, 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, 12);
    SetSizerAndFit(column);
    // The fitted size becomes the minimum, so the wrapped text and the links cannot be cut off by
    // shrinking the window.
    SetMinSize(GetSize());
}

void ErrorDialog::OnProxyLink(wxCommandEvent&)
{
    // The dialog is a local object and outlives its modal loop, so its fields can still be read by
    // Save after ShowModal returns.
    ProxyDialog proxy(this, sendToService);
    if (GetPrompter().ShowModal(proxy) == wxID_OK)
        proxy.Save();
}
