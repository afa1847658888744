// The screenshot program's pictures of the options, schedule and history
// pages in a state worth a look: an upload limit over midnight, a weekly
// schedule, and a failed run's files beside a cancelled run's link and
// the tooltip of its result.
#pragma once

#include "tests/conf/dialog_screenshots.h"

class MainFrame;

// Before the main window opens: the settings and the runs it will show.
bool SetUpPageScreenshots();
// Saves folder/sets-files.png (the Sets tab's file list with files),
// options-throttle.png, schedule-weekly.png,
// history-failed-run.png and history-tooltip.png; true when every save succeeded.
bool SavePageScreenshots(MainFrame* frame, const wxString& folder, const ScreenshotSaver& save);
