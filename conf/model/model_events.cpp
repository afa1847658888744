/*
 * Defines both event types once and registers their classes for wx's run-time type information.
 */
#include "conf/model/model_events.h"

wxDEFINE_EVENT(wxEVT_STATE_SYNC_DONE, wxStateSyncDoneEvent);
wxDEFINE_EVENT(wxEVT_EXCLUSION_FOUND, wxExclusionFoundEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxStateSyncDoneEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxExclusionFoundEvent, wxEvent);
