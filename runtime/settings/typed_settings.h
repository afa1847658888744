// Values that sections store as text: 64-bit numbers as decimal text and
// dates as "%Y-%m-%d %H:%M:%S" in local time. The option, state and
// scheduling accessors read and write them through these helpers so that
// every such key follows the same absent and unreadable rules.
//
// Thread-safety: as the section passed in (safe from any thread).
#pragma once

#include "runtime/settings/settings_section.h"

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>
#include <optional>

// The decimal number at the start of text (leading blanks and a sign
// allowed, out-of-range values saturated); nothing when text does not begin
// with a number, the empty text included.
std::optional<std::int64_t> ParseInt64Text(const wxString& text);

// The machine value of name parsed as above, else defaultValue.
std::int64_t GetInt64Setting(SettingsSection& section, const wxString& name, std::int64_t defaultValue);
// The user's text of name unless the value is forced, else the machine
// text; defaultValue when the chosen text is absent or not a number (an
// unreadable user value does not fall back to the machine value).
std::int64_t GetInt64SettingForUser(SettingsSection& section, const wxString& name, std::int64_t defaultValue);

// The machine value of name read as a local date and time, else fallback
// (absent, or text that is not a whole date in the stored format).
wxDateTime GetDateSetting(SettingsSection& section, const wxString& name, const wxDateTime& fallback);
// A date setting's text as a date; invalid when it does not parse.
wxDateTime ParseDateSetting(const wxString& text);
// Writes value into the machine key; an invalid date is written as the empty text.
bool SetDateSetting(SettingsSection& section, const wxString& name, const wxDateTime& value);
