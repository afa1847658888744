// Events of the selection model: wxEVT_STATE_SYNC_DONE, posted by the
// model's state-sync worker to the model and by the model to the window
// that started the sync; and wxEVT_EXCLUSION_FOUND, with the path of a
// file that an exclusion set claims, posted by the size estimate to the
// application's top window.
//
// Thread-safety: an event is used by one thread at a time; the event types
// are set once at program start.
#pragma once

#include <wx/event.h>

class wxStateSyncDoneEvent;
class wxExclusionFoundEvent;

wxDECLARE_EVENT(wxEVT_STATE_SYNC_DONE, wxStateSyncDoneEvent);
wxDECLARE_EVENT(wxEVT_EXCLUSION_FOUND, wxExclusionFoundEvent);

class wxStateSyncDoneEvent : public wxEvent {
public:
    wxStateSyncDoneEvent() : wxEvent(wxID_ANY, wxEVT_STATE_SYNC_DONE) {}
    wxEvent* Clone() const override { return new wxStateSyncDoneEvent(*this); }

    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxStateSyncDoneEvent);
};

class wxExclusionFoundEvent : public wxEvent {
public:
    explicit wxExclusionFoundEvent(const wxString& path = wxString())
        : wxEvent(wxID_ANY, wxEVT_EXCLUSION_FOUND), path(path)
    {
    }
    wxEvent* Clone() const override { return new wxExclusionFoundEvent(*this); }

    const wxString& GetPath() const { return path; }

private:
    wxString path;

    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxExclusionFoundEvent);
};
