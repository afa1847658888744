// The third page of the main window: when backups run. Its controls come
// with the schedule page's own work; until then nothing differs from the
// stored values and saving writes nothing.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/panel.h>

class SchedulePanel : public wxPanel {
public:
    explicit SchedulePanel(wxWindow* parent) : wxPanel(parent, wxID_ANY) {}

    // A control of the page differs from the stored value.
    bool IsModified() const { return false; }
    // Writes the page's settings.
    void Save() {}
};
