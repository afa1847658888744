// The set-up wizard's part of conf_screenshots: every page of the wizard,
// each filled as a user fills it before leaving it, and the bandwidth
// test's result view, as wizard-<page>.png.
#pragma once

#include <wx/string.h>

#include <functional>

class FakeService;
class wxWindow;

// save writes what the screen shows of a window into a file and tells
// whether it did. REQUIRES: the service runs and the pipe thread is connected.
bool SaveWizardScreenshots(FakeService& service, const wxString& folder,
                           const std::function<bool(wxWindow*, const wxString&)>& save);
