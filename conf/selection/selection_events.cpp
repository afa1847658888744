#include "conf/selection/selection_events.h"

wxDEFINE_EVENT(wxEVT_STATE_SYNC_DONE, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_EXCLUSION_FOUND, wxCommandEvent);
