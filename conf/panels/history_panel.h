// The fifth page of the main window: the history of backup runs. Its lists
// come with the history page's own work.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/panel.h>

class HistoryPanel : public wxPanel {
public:
    explicit HistoryPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY) {}
};
