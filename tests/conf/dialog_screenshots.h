// The screenshot program's pictures of the configuration utility's dialogs.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <functional>

using ScreenshotSaver = std::function<bool(wxWindow* window, const wxString& path)>;

class wxDialog;

// Shows dialog, saves it as path, and destroys it; true when saved.
bool SaveShown(wxDialog* dialog, const wxString& path, const ScreenshotSaver& save);
// Shows each dialog in turn over parent and saves it as
// folder/dialog-<name>.png; true when every save succeeded.
bool SaveDialogScreenshots(wxWindow* parent, const wxString& folder, const ScreenshotSaver& save);
