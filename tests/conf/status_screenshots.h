// The screenshot program's pictures of the status application's windows.
#pragma once

#include "tests/conf/dialog_screenshots.h"

// Shows each window of the status application in turn and saves it as
// folder/status-<name>.png; true when every save succeeded.
bool SaveStatusScreenshots(const wxString& folder, const ScreenshotSaver& save);
