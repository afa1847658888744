/*
 * Defines the event type and class information the header declares.
 */
#include "conf/app/splash_progress_event.h"

wxDEFINE_EVENT(wxEVT_SPLASH_PROGRESS, wxSplashProgressEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxSplashProgressEvent, wxCommandEvent);
