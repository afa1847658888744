/*
 * Reads and writes single values of the options section and of the machine settings key, turning
 * text into numbers where needed. A missing or malformed value gives the caller a neutral answer
 * instead of an error, and the writes go to the user's own key.
 */
#include "status/app/status_settings.h"

#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/settings_section.h"

#include <climits>

namespace {

const wchar_t HistoryWindowSizeKey[] = L"historywindowsize";
const wchar_t LastIgnoreVersionKey[] = L"lastignoreversion";

// long can be wider than int, so the range is checked before the cast. value changes only when the
// whole text is a number that fits.
bool ToInt(const wxString& text, int& value)
{
    long number = 0;
    if (text.empty() || !text.ToLong(&number) || number < INT_MIN || number > INT_MAX)
        return false;
    value = int(number);
    return true;
}

} // namespace

wxSize GetHistoryWindowSize()
{
    const wxString text = GetOptionsSection().GetStringForUser(HistoryWindowSizeKey, wxString());
    int width = 0;
    int height = 0;
    // AfterFirst takes everything behind the first comma: "800,600" gives 800 by 600, while "800,"
    // and "800,600,5" fail in ToInt and give (-1, -1).
    if (text.Find(L',') == wxNOT_FOUND || !ToInt(text.BeforeFirst(L','), width) ||
        !ToInt(text.AfterFirst(L','), height))
        return wxSize(-1, -1);
    return wxSize(width, height);
}

void SetHistoryWindowSize(int width, int height)
{
    SettingsSection& options = GetOptionsSection();
    SetRegistryString(options.GetUserKey(), HistoryWindowSizeKey, wxString::Format("%d,%d", width, height));
}

std::int64_t GetLastIgnoreVersion()
{
    long long version = 0;
    const wxString text = GetOptionsSection().GetStringForUser(LastIgnoreVersionKey, wxString());
    return text.ToLongLong(&version) ? std::int64_t(version) : 0;
}

void SetLastIgnoreVersion(std::int64_t version)
{
    SettingsSection& options = GetOptionsSection();
    SetRegistryString(options.GetUserKey(), LastIgnoreVersionKey, wxString::Format("%lld", (long long)version));
}

bool GetWebRestoresDisabled()
{
    SettingsSection& options = GetOptionsSection();
    int value = 1;
    return options.QueryInt(options.GetMachineKey(), L"webrestores", value) && value == 0;
}

wxString GetConfigApplication()
{
    wxRegKey settings(GetSettingsRegistryPath());
    wxString path;
    if (!settings.Exists() || !settings.QueryValue(L"ConfigApplication", path))
        return wxString();
    return path;
}
