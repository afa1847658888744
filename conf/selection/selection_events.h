// Events of the selection windows (the model's own are in
// conf/model/model_events.h): wxEVT_AND_OR_OP_CHANGE, a command event with
// the id of the rule row whose and/or choice changed, which travels up to
// the set editor;
// wxEVT_SET_LIST_CHANGE (a set switched on or off, made or deleted) and
// wxEVT_SET_UPDATED (an existing set edited, with its row), command events
// of the set list with its id, which travel up to its owner; and
// wxEVT_FILE_LIST_CHANGE, posted to a file list when the user switched one
// of its check boxes; wxEVT_SHELL_TREE_CHANGE, posted to the shell tree
// when the user switched a folder's box or changed the list of shares.
//
// Thread-safety: an event is used by one thread at a time; the event types
// are set once at program start.
#pragma once

#include <wx/event.h>

class wxAndOrOpChangeEvent;
class wxSetListChangeEvent;
class wxSetUpdatedEvent;
class wxFileListChangeEvent;
class wxShellTreeChangeEvent;

wxDECLARE_EVENT(wxEVT_AND_OR_OP_CHANGE, wxAndOrOpChangeEvent);
wxDECLARE_EVENT(wxEVT_SET_LIST_CHANGE, wxSetListChangeEvent);
wxDECLARE_EVENT(wxEVT_SET_UPDATED, wxSetUpdatedEvent);
wxDECLARE_EVENT(wxEVT_FILE_LIST_CHANGE, wxFileListChangeEvent);
wxDECLARE_EVENT(wxEVT_SHELL_TREE_CHANGE, wxShellTreeChangeEvent);

class wxAndOrOpChangeEvent : public wxCommandEvent {
public:
    explicit wxAndOrOpChangeEvent(int id = wxID_ANY) : wxCommandEvent(wxEVT_AND_OR_OP_CHANGE, id) {}
    wxEvent* Clone() const override { return new wxAndOrOpChangeEvent(*this); }

    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxAndOrOpChangeEvent);
};

class wxSetListChangeEvent : public wxCommandEvent {
public:
    explicit wxSetListChangeEvent(int id = wxID_ANY) : wxCommandEvent(wxEVT_SET_LIST_CHANGE, id) {}
    wxEvent* Clone() const override { return new wxSetListChangeEvent(*this); }

    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxSetListChangeEvent);
};

class wxSetUpdatedEvent : public wxCommandEvent {
public:
    explicit wxSetUpdatedEvent(int id = wxID_ANY, int row = -1) : wxCommandEvent(wxEVT_SET_UPDATED, id), row(row) {}
    wxEvent* Clone() const override { return new wxSetUpdatedEvent(*this); }

    int GetRow() const { return row; }

private:
    int row;

    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxSetUpdatedEvent);
};

class wxFileListChangeEvent : public wxCommandEvent {
public:
    explicit wxFileListChangeEvent(int id = wxID_ANY) : wxCommandEvent(wxEVT_FILE_LIST_CHANGE, id) {}
    wxEvent* Clone() const override { return new wxFileListChangeEvent(*this); }

    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxFileListChangeEvent);
};

class wxShellTreeChangeEvent : public wxCommandEvent {
public:
    explicit wxShellTreeChangeEvent(int id = wxID_ANY) : wxCommandEvent(wxEVT_SHELL_TREE_CHANGE, id) {}
    wxEvent* Clone() const override { return new wxShellTreeChangeEvent(*this); }

    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxShellTreeChangeEvent);
};
