/*
 * Puts the history panel into a top-level window. The panel gets its entries, its link opener and
 * the check for a closed history as callbacks, so the frame holds no history data itself. The
 * frame takes up the stored size when it is built, stores its size when it is closed, and then
 * reports through onClosed.
 */
#include "status/app/history_frame.h"

#include "client/desktop/branding_images.h"
#include "client/history/history_reading.h"
#include "client/desktop/launch_url.h"
#include "conf/history/history_panel.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "status/app/status_settings.h"

#include <wx/panel.h>
#include <wx/sizer.h>

namespace {

// No close box: the window is closed from its system menu.
constexpr long HistoryFrameStyle =
    wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER | wxCLIP_CHILDREN;

} // namespace

HistoryFrame::HistoryFrame(std::function<void()> onClosed, std::function<bool()> isHistoryClosed)
    : wxFrame(nullptr, wxID_ANY, FormatBrandingText(TextId::HistoryTitle, {LoadBrandingText(TextId::ProductName)}),
              wxDefaultPosition, wxDefaultSize, HistoryFrameStyle, "frame"),
      onClosed(std::move(onClosed))
{
    SetIcons(LoadBrandingIconBundle());
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    historyPanel = new HistoryPanel(
        panel, [] { return LoadFilteredHistoryEntries(HistoryFilter::All, true, -1); }, LaunchURL,
        std::move(isHistoryClosed));
    auto* panelSizer = new wxBoxSizer(wxHORIZONTAL);
    panelSizer->Add(historyPanel, 1, wxEXPAND | wxALL, 7);
    panel->SetSizerAndFit(panelSizer);

    const wxSize minimum(MinimumWidth, MinimumHeight);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(panel, 1, wxEXPAND);
    sizer->SetMinSize(minimum);
    SetSizer(sizer);
    // This sets the content's fitted size as the minimum too, so the SetMinSize below must come
    // after it to lower the limit again.
    sizer->SetSizeHints(this);
    // The lists scroll: the window may be smaller than all they hold.
    SetMinSize(minimum);
    // A stored size of (-1, -1) means there is none, and the fitted size stays.
    if (const wxSize stored = GetHistoryWindowSize(); stored != wxSize(-1, -1))
        SetSize(stored);

    Bind(wxEVT_CLOSE_WINDOW, &HistoryFrame::OnClose, this);
    Bind(wxEVT_DISPLAY_CHANGED, &HistoryFrame::OnDisplayChanged, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &HistoryFrame::OnDisplayChanged, this);
}

void HistoryFrame::OnClose(wxCloseEvent&)
{
    const wxSize size = GetSize();
    SetHistoryWindowSize(size.GetWidth(), size.GetHeight());
    // Destroy on a top-level window defers the deletion to idle time, so the onClosed member can
    // still be called after it.
    Destroy();
    if (onClosed)
        onClosed();
}

void HistoryFrame::OnDisplayChanged(wxEvent& event)
{
    SetIcons(LoadBrandingIconBundle());
    // Skipping lets the default handling go on, which passes a colour change on to the child
    // windows.
    event.Skip();
}
