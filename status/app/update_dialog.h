// The question whether to install an optional client update now: 5100
// (install) or 5101 (not now, also the close box's answer).
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/dialog.h>

class UpdateDialog : public wxDialog {
public:
    explicit UpdateDialog(wxWindow* parent);
};
