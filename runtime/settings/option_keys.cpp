/*
 * Reads and writes the "options" settings, each accessor fixing a key name and its default. They
 * all go through Options, which gives the one section of the process. Ordinary getters take the
 * value as the section finds it, the GetSystem ones only what root wrote, and two let the user's
 * own value count. Setters write to the machine key, so a change holds for all users.
 */
#include "runtime/settings/option_keys.h"

#include "runtime/settings/process_section.h"
#include "runtime/settings/typed_settings.h"
#include "runtime/system/platform_description.h"
#include "runtime/system/volume_map.h"

#include <wx/utils.h>

#include <algorithm>

namespace {

// Only the holder exists from program start; the section itself is made by the first Get.
ProcessSection optionsSection(L"options");

SettingsSection& Options()
{
    return optionsSection.Get();
}

int GetInt(const wxString& name, int defaultValue)
{
    return Options().GetIntForUser(name, defaultValue, false);
}

bool SetInt(const wxString& name, int value)
{
    SettingsSection& section = Options();
    return section.SetInt(section.GetMachineKey(), name, value);
}

bool SetString(const wxString& name, const wxString& text)
{
    return SetRegistryString(Options().GetMachineKey(), name, text);
}

} // namespace

void InitOptionsSettings()
{
    // The result is not needed: the call is made for its effect of creating the section.
    optionsSection.Get();
}

SettingsSection& GetOptionsSection()
{
    return Options();
}

bool GetSuspend()
{
    return Options().GetBool(L"suspend", false);
}

std::int64_t GetWarningDays()
{
    return GetInt64SettingForUser(Options(), L"warning_days", 7);
}

bool GetOpenFile()
{
    // The cheap setting comes first, so volumes are looked at only when the option is on and the
    // system can do it.
    return Options().GetBool(L"openfile", true) && !IsWindows2000() && NtfsVolumeExists();
}

bool SetLastRequiredVersion(std::int64_t version)
{
    return Options().SetInt64(L"lastrequiredversion", version);
}

wxString GetThrottle()
{
    return Options().GetString(L"throttle", L"0:86400:-1");
}

bool GetGraylist()
{
    return Options().GetBool(L"graylist", false);
}

bool GetRebase()
{
    return Options().GetBool(L"rebase", true);
}

bool ClearRebase()
{
    // Stores an explicit 0, because an absent value reads as true in GetRebase.
    return SetInt(L"rebase", 0);
}

int GetQuibFactor()
{
    // Clamped on reading too, since the stored value may not come from SetQuibFactor: 250 reads as
    // 100 and -5 as 0.
    return std::clamp(GetInt(L"quibfactor", 100), 0, 100);
}

bool SetQuibFactor(int percent)
{
    return SetInt(L"quibfactor", std::clamp(percent, 0, 100));
}

bool IsQuibFactorForced()
{
    return Options().IsForced(L"quibfactor");
}

int GetProxyType()
{
    return Options().GetSystemInt(L"proxytype", 0);
}

bool SetProxyType(int type)
{
    return SetInt(L"proxytype", type);
}

wxString GetProxy()
{
    return Options().GetSystemString(L"proxy", wxString());
}

bool SetProxy(const wxString& proxy)
{
    // True means only that the write succeeded: GetProxy gives the text back only if root wrote
    // it. The same holds for the proxy type and the PAC address.
    return SetString(L"proxy", proxy);
}

wxString GetProxyPacUrl()
{
    return Options().GetSystemString(L"proxypacurl", wxString());
}

bool SetProxyPacUrl(const wxString& url)
{
    return SetString(L"proxypacurl", url);
}

int GetProxyAuthType()
{
    return Options().GetSystemInt(L"proxyauthtype", 0);
}

wxString GetProxyDomain()
{
    return Options().GetSystemString(L"proxydomain", wxString());
}

wxString GetProxyUser()
{
    return Options().GetSystemString(L"proxyuser", wxString());
}

int GetCrashDumpType()
{
    // A full dump of the service lands in the Data folder, which the
    // administrators read: only root may ask for one machine-wide.
    SettingsSection& options = Options();
    int userValue = 0;
    // QueryInt tells an absent value from a stored 0, so a user's 0 wins over a machine value of
    // 2. A forced option skips the user's key altogether.
    if (!options.IsForced(L"crashdumptype") && options.QueryInt(options.GetUserKey(), L"crashdumptype", userValue))
        return userValue;
    return options.GetSystemInt(L"crashdumptype", 0);
}

bool GetForceSets()
{
    return Options().GetBool(L"forcesets", false);
}

bool GetBackupAdss()
{
    return Options().GetBool(L"backupadss", false);
}

bool GetIgnoreNla()
{
    return Options().GetBool(L"ignorenla", false);
}

bool GetEfsSupport()
{
    return Options().GetBool(L"efssupport", false);
}

bool GetNetworkShareSupport()
{
    return Options().GetBool(L"networksharesupport", true);
}

bool GetBackupOnBattery()
{
    return Options().GetBool(L"backuponbattery", true);
}

wxString GetTempDirSetting()
{
    wxString temp;
    // TEMP serves only as the default and is read on each call; a "tempdir" written by root wins
    // over it.
    if (!wxGetEnv(L"TEMP", &temp))
        temp.clear();
    return Options().GetSystemString(L"tempdir", temp);
}

int GetLogLevel()
{
    const int level = GetInt(L"loglevel", 3);
    // A value out of range falls back to the default instead of being clamped: 9 gives 3, not 7.
    return level >= 0 && level <= 7 ? level : 3;
}

bool GetSaveOldMans()
{
    return Options().GetBool(L"saveoldmans", false);
}

std::int64_t GetSpeedCap()
{
    // Not clamped, so -1 reaches the caller, who must test for it before calculating with the
    // rate.
    return GetInt64Setting(Options(), L"speedcap", 1048576);
}

bool GetServerSupport()
{
    return Options().GetBool(L"serversupport", false);
}

wxString GetTHost()
{
    // Empty when root has set no host, so callers must test for that before they connect; the same
    // goes for GetBHost.
    return Options().GetSystemString(L"thost", wxString());
}

wxString GetBHost()
{
    return Options().GetSystemString(L"bhost", wxString());
}

wxString GetBandwidthTestCredential()
{
    return Options().GetSystemString(L"bandwidthtestauth", L"plovnix:kM3t6QW1RZYXPd84");
}

bool GetVssBackupSetSupport()
{
    // On when the value is absent or unreadable, unlike the switch below, which must be turned on
    // explicitly.
    return Options().GetBool(L"vssbackupsetsupport", true);
}

bool GetSaveBackupTimeHashes()
{
    return Options().GetBool(L"savebackuptimehashes", false);
}
