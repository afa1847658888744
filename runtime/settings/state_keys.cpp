/*
 * Reads and writes the values of one process-wide settings section, "state", through small typed
 * functions that keep no values of their own. Getters fetch the section through State() and pass
 * the default for an absent value; dates go through the typed-settings helpers, which store them
 * as text. Flag and number setters share SetInt, which fixes the target to the machine key.
 */
#include "runtime/settings/state_keys.h"

#include "runtime/settings/process_section.h"
#include "runtime/settings/typed_settings.h"

namespace {

ProcessSection stateSection(L"state");

SettingsSection& State()
{
    return stateSection.Get();
}

bool SetInt(const wxString& name, int value)
{
    SettingsSection& section = State();
    return section.SetInt(section.GetMachineKey(), name, value);
}

// A valid date, unlike wxInvalidDateTime, so callers can compare a missing time directly: any
// later moment counts as after it.
const wxDateTime timeZero(static_cast<time_t>(0));

} // namespace

void InitStateSettings()
{
    stateSection.Get();
}

SettingsSection& GetStateSection()
{
    return State();
}

bool GetConfigured()
{
    return State().GetBool(L"configured", false);
}

bool SetConfigured()
{
    return SetInt(L"configured", 1);
}

// An absent value counts as a scan being due, so losing it costs an extra scan rather than a
// missed one.
bool GetSetScan()
{
    return State().GetBool(L"set_scan", true);
}

bool SetSetScan(bool scan)
{
    return SetInt(L"set_scan", scan ? 1 : 0);
}

bool GetFsScan()
{
    return State().GetBool(L"fs_scan", true);
}

bool SetFsScan(bool scan)
{
    return SetInt(L"fs_scan", scan ? 1 : 0);
}

bool GetVssScan()
{
    return State().GetBool(L"vss_scan", true);
}

bool SetVssScan(bool scan)
{
    return SetInt(L"vss_scan", scan ? 1 : 0);
}

// Stores the number unchanged, where the flag setters reduce theirs to 0 or 1.
bool SetVssScanning(int scanning)
{
    return SetInt(L"vss_scanning", scanning);
}

wxDateTime GetLastSimpleMap()
{
    return GetDateSetting(State(), L"lastsimplemap", timeZero);
}

bool SetLastSimpleMap(const wxDateTime& time)
{
    return SetDateSetting(State(), L"lastsimplemap", time);
}

wxDateTime GetLastScan()
{
    return GetDateSetting(State(), L"lastscan", timeZero);
}

bool SetLastScan(const wxDateTime& time)
{
    return SetDateSetting(State(), L"lastscan", time);
}

// Callers must test IsValid before comparing. An invalid date given to SetConfigMTime reads back
// as invalid, whereas one given to SetLastScan reads back as time 0.
wxDateTime GetConfigMTime()
{
    return GetDateSetting(State(), L"configmtime", wxInvalidDateTime);
}

bool SetConfigMTime(const wxDateTime& time)
{
    return SetDateSetting(State(), L"configmtime", time);
}

bool SetLocalConfigMTime(const wxDateTime& time)
{
    return SetDateSetting(State(), L"localconfigmtime", time);
}

bool GetDpapi()
{
    return State().GetBool(L"dpapi", true);
}

bool ClearDpapi()
{
    return SetInt(L"dpapi", 0);
}

// An absent level reads as 0, below the 1840 that SetUpgradeLevel writes.
int GetUpgradeLevel()
{
    return State().GetIntForUser(L"upgradelevel", 0, false);
}

bool SetUpgradeLevel()
{
    return SetInt(L"upgradelevel", 1840);
}

bool GetRecoverFileStates()
{
    return State().GetBool(L"recoverfilestates", false);
}

bool SetRecoverFileStates(bool recover)
{
    return SetInt(L"recoverfilestates", recover ? 1 : 0);
}

bool GetFixFilterCase()
{
    return State().GetBool(L"fixfiltercase", true);
}

bool ClearFixFilterCase()
{
    return SetInt(L"fixfiltercase", 0);
}

wxString GetSite()
{
    return State().GetString(L"site", wxString());
}

bool SetSite(const wxString& site)
{
    return SetRegistryString(State().GetMachineKey(), L"site", site);
}

int GetManifestNumber()
{
    return State().GetIntForUser(L"manifestnumber", 0, false);
}

bool SetManifestNumber(int number)
{
    return SetInt(L"manifestnumber", number);
}

wxDateTime GetLastRebase()
{
    return GetDateSetting(State(), L"lastrebase", wxInvalidDateTime);
}

bool SetLastRebase(const wxDateTime& time)
{
    return SetDateSetting(State(), L"lastrebase", time);
}

bool GetGrabUserIeProxySettings()
{
    return State().GetBool(L"grabuserieproxysettings", false);
}

bool ClearGrabUserIeProxySettings()
{
    return SetInt(L"grabuserieproxysettings", 0);
}
