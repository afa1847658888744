/*
 * Converts settings text to 64-bit numbers and dates, and dates back to text. The readers fetch
 * the text through the section and give the caller's default both when it is absent and when it
 * does not parse.
 */
#include "runtime/settings/typed_settings.h"

#include <cwchar>

namespace {

const wchar_t* const dateFormat = L"%Y-%m-%d %H:%M:%S";

} // namespace

std::optional<std::int64_t> ParseInt64Text(const wxString& text)
{
    const wchar_t* start = text.wc_str();
    wchar_t* end = nullptr;
    const long long value = std::wcstoll(start, &end, 10);
    // wcstoll leaves end at start when it finds no number. Text after the digits is ignored:
    // "12ab" gives 12, "ab" gives nothing.
    if (end == start)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::int64_t GetInt64Setting(SettingsSection& section, const wxString& name, std::int64_t defaultValue)
{
    wxString text;
    if (!section.QueryString(section.GetMachineKey(), name, text))
        return defaultValue;
    return ParseInt64Text(text).value_or(defaultValue);
}

std::int64_t GetInt64SettingForUser(SettingsSection& section, const wxString& name, std::int64_t defaultValue)
{
    // An absent value and a present empty one both fail to parse.
    return ParseInt64Text(section.GetStringForUser(name, wxString())).value_or(defaultValue);
}

wxDateTime GetDateSetting(SettingsSection& section, const wxString& name, const wxDateTime& fallback)
{
    wxString text;
    if (!section.QueryString(section.GetMachineKey(), name, text))
        return fallback;
    const wxDateTime value = ParseDateSetting(text);
    return value.IsValid() ? value : fallback;
}

wxDateTime ParseDateSetting(const wxString& text)
{
    wxDateTime value;
    wxString::const_iterator end;
    // Leftover text fails too: "2024-01-02 03:04:05x" stops before the x and gives the invalid
    // date.
    if (!value.ParseFormat(text, dateFormat, &end) || end != text.end())
        return wxInvalidDateTime;
    return value;
}

bool SetDateSetting(SettingsSection& section, const wxString& name, const wxDateTime& value)
{
    // Empty text does not parse, so an invalid date reads back as the reader's fallback.
    return SetRegistryString(section.GetMachineKey(), name, value.IsValid() ? value.Format(dateFormat) : wxString());
}
