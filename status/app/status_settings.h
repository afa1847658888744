// The settings that only the status application reads or writes: the
// history window's size and the declined client update (per user, in
// "options"), whether web restores are switched off (machine options), and
// where the configuration utility is installed (the value
// "ConfigApplication" of the machine settings key, which the installer
// writes).
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>

// "width,height": both parts decimal integers, else (-1, -1).
wxSize GetHistoryWindowSize();
void SetHistoryWindowSize(int width, int height);

// The version of the optional update the user declined last; 0 when none.
std::int64_t GetLastIgnoreVersion();
void SetLastIgnoreVersion(std::int64_t version);

// True only when "webrestores" is present in the machine options and is 0.
bool GetWebRestoresDisabled();

// The configuration utility's path; empty when the key or value is absent.
wxString GetConfigApplication();
