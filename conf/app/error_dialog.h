// The configuration utility's dialog for a failed operation reported by a
// result code: the code's description and short text, a link that opens
// the support address with the code and the support details, and for the
// two codes of a failed connection a link to the proxy dialog.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/panels/pipe_message_sender.h"

#include <wx/dialog.h>

#include <cstdint>

class ErrorDialog : public wxDialog {
public:
    // sendToService: for the proxy dialog the proxy link opens.
    ErrorDialog(wxWindow* parent, PipeMessageSender sendToService, std::int32_t code);

    // Ids of the support link and the proxy link.
    static constexpr int SupportLinkId = 200;
    static constexpr int ProxyLinkId = 201;

    // The codes of a failed connection, which a proxy may cause.
    static bool OffersProxySettings(std::int32_t code);

private:
    void OnProxyLink(wxCommandEvent& event);

    PipeMessageSender sendToService;

    wxDECLARE_EVENT_TABLE();
};
