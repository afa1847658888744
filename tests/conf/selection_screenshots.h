// The screenshot program's pictures of the selection's windows: the
// estimate's wait, the set evaluation's wait, a rule row of each type, and
// the set editor with rules in groups and without a rule.
#pragma once

#include "tests/conf/dialog_screenshots.h"

// Saves folder/dialog-churn-wait.png, dialog-set-wait.png,
// dialog-rule-rows.png, dialog-set-editor.png and dialog-set-editor-new.png;
// true when every save succeeded.
bool SaveSelectionScreenshots(wxWindow* parent, const wxString& folder, const ScreenshotSaver& save);
