// The system-state restore wizard's part of conf_screenshots: each of its
// pages as a restore from a folder staged before shows it, as
// vss-restore-<page>.png, and its first page before any system state was
// backed up, as vss-restore-source-none.png.
#pragma once

#include <wx/string.h>

#include <functional>

class FakeService;
class wxWindow;

// REQUIRES: the service runs and the pipe thread is connected; the
// machine's Data folder exists.
bool SaveVssWizardScreenshots(FakeService& service, const wxString& folder,
                              const std::function<bool(wxWindow*, const wxString&)>& save);
