/*
 * Defines the event types and class information of the pipe events, and carries an event from the
 * calling thread to the application's top window.
 */
#include "client/pipe/pipe_events.h"

#include <wx/app.h>
#include <wx/window.h>

#include <memory>

wxDEFINE_EVENT(wxEVT_PIPE_MESSAGE, wxPipeMessageEvent);
wxDEFINE_EVENT(wxEVT_STATE_PIPE_MESSAGE, wxStatePipeMessageEvent);
wxDEFINE_EVENT(wxEVT_UPDATE_PIPE_MESSAGE, wxUpdatePipeMessageEvent);
wxDEFINE_EVENT(wxEVT_LOGIN_RESULT, wxLoginResultEvent);
wxDEFINE_EVENT(wxEVT_LOGIN_TOKEN_RESULT, wxLoginTokenResultEvent);
wxDEFINE_EVENT(wxEVT_SERVICE_CONNECTION, wxServiceConnectionEvent);

wxIMPLEMENT_DYNAMIC_CLASS(wxPipeMessageEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxStatePipeMessageEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxUpdatePipeMessageEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxLoginResultEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxLoginTokenResultEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxServiceConnectionEvent, wxEvent);

void PostToTopWindow(const wxEvent& event)
{
    // Null without an application object or with a console one; the event is then dropped.
    wxApp* app = wxDynamicCast(wxApp::GetInstance(), wxApp);
    if (!app)
        return;
    // The caller's event may be gone before the lambda runs, so it holds a clone, shared because
    // the lambda itself gets copied.
    const std::shared_ptr<wxEvent> copy(event.Clone());
    app->CallAfter([copy] {
        // Without a top window at that moment the event is lost.
        if (wxWindow* top = wxTheApp->GetTopWindow())
            top->GetEventHandler()->ProcessEvent(*copy);
    });
}
