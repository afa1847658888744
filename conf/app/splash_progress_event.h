// The splash screen's progress: the loader's stages, sent to the window
// that is the application's top window at the time (the splash screen, or
// the set-up wizard while it runs), and stage 5 from the splash screen to
// itself. A command event, so that it travels on to the parents.
//
// Thread-safety: an event is used by one thread at a time; the event type
// is set once at program start.
#pragma once

#include <wx/event.h>

#include <cstdint>

// The stages; each row of the splash screen is started, then done.
enum SplashStage : std::int32_t {
    SplashConfigurationStarted = 0,
    SplashConfigurationDone = 1,
    SplashSelectionStarted = 2,
    SplashSelectionDone = 3,
    SplashLoginStarted = 4,
    SplashLoginDone = 5,
    SplashConfigurationFailed = 6,
    SplashStateDatabaseFailed = 7,
};

class wxSplashProgressEvent;
wxDECLARE_EVENT(wxEVT_SPLASH_PROGRESS, wxSplashProgressEvent);

class wxSplashProgressEvent : public wxCommandEvent {
public:
    explicit wxSplashProgressEvent(std::int32_t stage = 0) : wxCommandEvent(wxEVT_SPLASH_PROGRESS, 0), stage(stage)
    {
    }
    wxEvent* Clone() const override { return new wxSplashProgressEvent(*this); }

    std::int32_t GetStage() const { return stage; }

private:
    std::int32_t stage;

    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxSplashProgressEvent);
};
