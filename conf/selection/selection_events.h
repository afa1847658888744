// Events of the selection model to the windows that show it: the end of a
// state synchronisation, and an exclusion found while sets are evaluated
// (its string is the excluded path).
//
// Thread-safety: the event types are set once at program start.
#pragma once

#include <wx/event.h>

wxDECLARE_EVENT(wxEVT_STATE_SYNC_DONE, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_EXCLUSION_FOUND, wxCommandEvent);
