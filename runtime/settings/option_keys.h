// Typed readers of the "options" settings that the runtime itself needs.
// Getters never fail: an absent or unreadable value gives the default.
#pragma once

// "loglevel": 0..7, default 3; any other stored value gives 3.
int GetLogLevel();

// "crashdumptype", per user: the user's value wins unless the forced value
// "options.crashdumptype" is set; default 0.
int GetCrashDumpType();
