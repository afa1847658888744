// The screenshot program's pictures of the selection's windows: the
// estimate's wait, the set evaluation's wait, and a rule row of each type.
#pragma once

#include "tests/conf/dialog_screenshots.h"

// Saves folder/dialog-churn-wait.png, dialog-set-wait.png and
// dialog-rule-rows.png; true when every save succeeded.
bool SaveSelectionScreenshots(wxWindow* parent, const wxString& folder, const ScreenshotSaver& save);
