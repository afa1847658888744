// The fourth page of the main window: the options. Its controls come with
// the options page's own work; until then nothing differs from the stored
// values and saving writes nothing.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/panel.h>

class OptionsPanel : public wxPanel {
public:
    explicit OptionsPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY) {}

    // A control of the page differs from the stored value.
    bool IsModified() const { return false; }
    // Writes the page's settings.
    void Save() {}
};
