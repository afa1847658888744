/*
 * Defines the event types and the wxWidgets run-time class information that the header declares,
 * once for the whole program.
 */
#include "conf/selection/selection_events.h"

wxDEFINE_EVENT(wxEVT_AND_OR_OP_CHANGE, wxAndOrOpChangeEvent);
// Creation by class name uses the default constructor, which the default arguments supply.
wxIMPLEMENT_DYNAMIC_CLASS(wxAndOrOpChangeEvent, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_SET_LIST_CHANGE, wxSetListChangeEvent);
wxDEFINE_EVENT(wxEVT_SET_UPDATED, wxSetUpdatedEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxSetListChangeEvent, wxCommandEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxSetUpdatedEvent, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_FILE_LIST_CHANGE, wxFileListChangeEvent);
wxDEFINE_EVENT(wxEVT_SHELL_TREE_CHANGE, wxShellTreeChangeEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxFileListChangeEvent, wxCommandEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxShellTreeChangeEvent, wxCommandEvent);
