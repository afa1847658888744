// The screenshot program's pictures of the options, schedule and history
// pages in a state worth a look: an upload limit over midnight, a weekly
// schedule, and a failed run's files beside a cancelled run's link and
// the tooltip of its result.
#pragma once

#include "stores/state/history_entry.h"
#include "tests/conf/dialog_screenshots.h"

#include <utility>
#include <vector>

class MainFrame;

// A run of the history as the service saves it, with its files' details
// (HistoryFile: the flags, the size and the sending time in seconds).
bool SaveHistoryRun(const wxDateTime& start, int minutes, std::int32_t result, std::int32_t type,
                    const std::vector<std::pair<const char*, HistoryFileDetail>>& files);
HistoryFileDetail HistoryFile(std::int32_t flags, std::int64_t size, std::int64_t sendTime);

// Before the main window opens: the settings and the runs it will show.
bool SetUpPageScreenshots();
// Saves folder/sets-files.png (the Sets tab's file list with files),
// options-throttle.png, schedule-weekly.png,
// history-failed-run.png and history-tooltip.png; true when every save succeeded.
bool SavePageScreenshots(MainFrame* frame, const wxString& folder, const ScreenshotSaver& save);
// In a main window of nobody's, an ordinary user: saves
// folder/schedule-ordinary-user.png, options-ordinary-user.png and
// dialog-proxy-not-root.png, each saying why its controls are closed.
// REQUIRES: root, and no other main window open.
bool SaveOrdinaryUserScreenshots(const wxString& folder, const ScreenshotSaver& save);
