// The dialog for a failed operation reported by a result code: the code's
// description and short text, and OK. This is its first form; the report
// and proxy links come with the dialogs' own work.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/dialog.h>

#include <cstdint>

class ErrorDialog : public wxDialog {
public:
    ErrorDialog(wxWindow* parent, std::int32_t code);
};
