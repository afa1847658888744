/*
 * Gives the desktop programs typed access to the "options" section by turning each key name into a
 * call on the section object. The small helpers at the top settle where a value lives: in the
 * user's key, in the machine key or among the held values. The functions below them mostly add a
 * name and a default, so a key needs the same text in its getter, setter, forced test and hold.
 * Nothing is cached here; the state is in the section and the registry. Setters neither check nor
 * report, so a page asks the forced and read-only tests first.
 */
#include "client/settings/option_accessors.h"

#include "platform/identity/identity.h"
#include "runtime/settings/settings_section.h"
#include "runtime/settings/user_info.h"

#include <climits>

namespace {

// Returned by reference because holds, setters and getters must all meet in the same section
// object; with a copy, a held value would be lost to the next getter.
SettingsSection& Options()
{
    return GetOptionsSection();
}

bool UserBool(const wchar_t* name, bool defaultValue)
{
    return Options().GetBoolForUser(name, defaultValue, true);
}

bool MachineBool(const wchar_t* name, bool defaultValue)
{
    return Options().GetBool(name, defaultValue);
}

// A bool passed by a setter arrives as 0 or 1, the same form in which Hold passes its value.
void SetUserInt(const wchar_t* name, int value)
{
    SettingsSection& options = Options();
    options.SetInt(options.GetUserKey(), name, value);
}

void SetMachineInt(const wchar_t* name, int value)
{
    SettingsSection& options = Options();
    options.SetInt(options.GetMachineKey(), name, value);
}

// Text is written straight to the machine key through SetRegistryString, while integers go through
// the section's SetInt.
void SetMachineText(const wchar_t* name, const wxString& text)
{
    SetRegistryString(Options().GetMachineKey(), name, text);
}

bool Forced(const wchar_t* name)
{
    return Options().IsForced(name);
}

// One answer for the whole section: the key's name plays no part, so every Is<Key>ReadOnly built
// on this alone returns the same result in a given process.
bool ReadOnly()
{
    return Options().IsReadOnly();
}

// Every reader takes the proxy as root wrote it alone (option_keys.h): what
// an administrator who is not root wrote there would count for nothing.
bool ProxyReadOnly()
{
    // The account is compared only when the machine key is writable. An elevated administrator
    // passes the first test and is still refused by the second, as only LocalSystem gets false
    // here.
    return ReadOnly() || GetCurrentUserSid() != LocalSystemSid;
}

// A held value starts as the value in effect.
void Hold(const wchar_t* name, bool value)
{
    HoldOption(name, value ? 1 : 0);
}

// The whole text must be a number, so "12x" and the empty text fail, and value is then left
// untouched. The range test matters where long is wider than int; without it the cast would change
// a large number silently.
bool ToInt(const wxString& text, int& value)
{
    long number = 0;
    if (!text.ToLong(&number) || number < INT_MIN || number > INT_MAX)
        return false;
    value = static_cast<int>(number);
    return true;
}

// "a,b" as (a, b): the text before the first comma and after the last one,
// so "12" gives (12, 12); (-1, -1) unless both are numbers.
void ReadPair(const wchar_t* name, int& first, int& second)
{
    const wxString text = Options().GetStringForUser(name, wxString());
    // The first number may already be stored when the second one fails: "40,x" puts 40 into first,
    // then both are set to -1, so no caller sees half a pair. "1,2,3" gives (1, 3), and "12,"
    // fails on its empty second part.
    if (text.empty() || !ToInt(text.BeforeFirst(L','), first) || !ToInt(text.AfterLast(L','), second))
        first = second = -1;
}

// Must stay in the form ReadPair splits: (100, -20) becomes "100,-20" and reads back the same. A
// stored "-1,-1" can't be told from an absent value.
void WritePair(const wchar_t* name, int first, int second)
{
    SetRegistryString(Options().GetUserKey(), name, wxString::Format("%d,%d", first, second));
}

} // namespace

// Needs a ReleaseOption with the same key on every way out of a page, cancelling included. Until
// then the setters of that key change only the held value, and nothing the user chooses is saved.
void HoldOption(const wxString& key, int value)
{
    Options().HoldValue(key, value);
}

void ReleaseOption(const wxString& key)
{
    Options().ReleaseValue(key);
}

bool GetNotify()
{
    return UserBool(L"notify", true);
}

void SetNotify(bool notify)
{
    SetUserInt(L"notify", notify);
}

bool IsNotifyForced()
{
    return Forced(L"notify");
}

bool GetProgress()
{
    return UserBool(L"progress", true);
}

void SetProgress(bool progress)
{
    SetUserInt(L"progress", progress);
}

bool IsProgressForced()
{
    return Forced(L"progress");
}

void SetSuspend(bool suspend)
{
    // Kept in the machine key, so one choice counts for every user of the computer.
    SetMachineInt(L"suspend", suspend);
}

bool IsSuspendForced()
{
    return Forced(L"suspend");
}

bool IsSuspendReadOnly()
{
    return ReadOnly();
}

bool GetAutoLogin()
{
    return UserBool(L"autologin", true);
}

void SetAutoLogin(bool autoLogin)
{
    SetUserInt(L"autologin", autoLogin);
}

bool IsAutoLoginForced()
{
    return Forced(L"autologin");
}

void SetWarningDays(std::int64_t days)
{
    // SetUserInt carries only an int, so this 64-bit count takes the section's own per-user setter
    // and isn't cut down.
    Options().SetInt64ForUser(L"warning_days", days, true);
}

bool IsWarningDaysForced()
{
    return Forced(L"warning_days");
}

void SetOpenFile(bool openFile)
{
    SetMachineInt(L"openfile", openFile);
}

bool IsOpenFileForced()
{
    return Forced(L"openfile");
}

bool IsOpenFileReadOnly()
{
    return ReadOnly();
}

bool GetQuotaWarn()
{
    return UserBool(L"quotawarn", true);
}

void SetQuotaWarn(bool warn)
{
    SetUserInt(L"quotawarn", warn);
}

bool IsQuotaWarnForced()
{
    return Forced(L"quotawarn");
}

bool GetTooltips()
{
    return UserBool(L"tooltips", true);
}

void SetTooltips(bool tooltips)
{
    SetUserInt(L"tooltips", tooltips);
}

bool IsTooltipsForced()
{
    return Forced(L"tooltips");
}

void HoldTooltips()
{
    // The getter runs before the hold is placed, so the preview starts from what the user sees
    // now. A second call while held reads the held value and thus keeps it.
    Hold(L"tooltips", GetTooltips());
}

void ReleaseTooltips()
{
    ReleaseOption(L"tooltips");
}

bool GetAutoUpdate()
{
    return UserBool(L"autoupdate", true);
}

void SetAutoUpdate(bool autoUpdate)
{
    SetUserInt(L"autoupdate", autoUpdate);
}

bool IsAutoUpdateForced()
{
    return Forced(L"autoupdate");
}

bool GetShowHiddenSets()
{
    return UserBool(L"showhiddensets", false);
}

void SetShowHiddenSets(bool show)
{
    SetUserInt(L"showhiddensets", show);
}

bool IsShowHiddenSetsForced()
{
    return Forced(L"showhiddensets");
}

void HoldHiddenSets()
{
    Hold(L"showhiddensets", GetShowHiddenSets());
}

void ReleaseHiddenSets()
{
    ReleaseOption(L"showhiddensets");
}

wxPoint GetConfigWindowLocation()
{
    wxPoint location;
    ReadPair(L"configwindowlocation", location.x, location.y);
    return location;
}

void SetConfigWindowLocation(const wxPoint& location)
{
    WritePair(L"configwindowlocation", location.x, location.y);
}

wxSize GetConfigWindowSize()
{
    // wxSize calls its width x and its height y, so the same pair helpers serve positions and
    // sizes.
    wxSize size;
    ReadPair(L"configwindowsize", size.x, size.y);
    return size;
}

void SetConfigWindowSize(const wxSize& size)
{
    WritePair(L"configwindowsize", size.x, size.y);
}

bool GetConfigWindowIsMaximized()
{
    return UserBool(L"configwindowismaximized", false);
}

void SetConfigWindowIsMaximized(bool maximized)
{
    SetUserInt(L"configwindowismaximized", maximized);
}

int GetConfigWindowTab()
{
    return Options().GetIntForUser(L"configwindowtab", 0, true);
}

void SetConfigWindowTab(int tab)
{
    SetUserInt(L"configwindowtab", tab);
}

void SetThrottle(const wxString& throttle)
{
    SetMachineText(L"throttle", throttle);
}

bool IsThrottleForced()
{
    return Forced(L"throttle");
}

bool IsThrottleReadOnly()
{
    return ReadOnly();
}

void SetGraylist(bool graylist)
{
    SetMachineInt(L"graylist", graylist);
}

bool IsGraylistForced()
{
    return Forced(L"graylist");
}

bool IsGraylistReadOnly()
{
    return ReadOnly();
}

void HoldGraylist()
{
    // GetGraylist comes from runtime/settings/option_keys.h, whereas the getters of the other held
    // keys are defined in this file.
    Hold(L"graylist", GetGraylist());
}

void ReleaseGraylist()
{
    ReleaseOption(L"graylist");
}

bool GetConfRestores()
{
    // Read as a machine value: a user can't override it with one of their own, unlike the keys
    // read through UserBool.
    return MachineBool(L"confrestores", true);
}

bool IsProxyTypeForced()
{
    return Forced(L"proxytype");
}

bool IsProxyTypeReadOnly()
{
    return ProxyReadOnly();
}

bool IsProxyForced()
{
    return Forced(L"proxy");
}

bool IsProxyReadOnly()
{
    return ProxyReadOnly();
}

bool IsProxyPacUrlForced()
{
    return Forced(L"proxypacurl");
}

bool IsProxyPacUrlReadOnly()
{
    return ProxyReadOnly();
}

void SetProxyAuthType(int type)
{
    SetMachineInt(L"proxyauthtype", type);
}

bool IsProxyAuthTypeForced()
{
    return Forced(L"proxyauthtype");
}

bool IsProxyAuthTypeReadOnly()
{
    return ProxyReadOnly();
}

void SetProxyDomain(const wxString& domain)
{
    SetMachineText(L"proxydomain", domain);
}

bool IsProxyDomainForced()
{
    return Forced(L"proxydomain");
}

bool IsProxyDomainReadOnly()
{
    return ProxyReadOnly();
}

void SetProxyUser(const wxString& user)
{
    SetMachineText(L"proxyuser", user);
}

bool IsProxyUserForced()
{
    return Forced(L"proxyuser");
}

bool IsProxyUserReadOnly()
{
    return ProxyReadOnly();
}

bool IsProxyPassForced()
{
    // The Forced helper would ask "options", where this key doesn't live, so the test goes to the
    // other section directly.
    return GetUserInfoSection().IsForced(L"proxypass");
}

bool IsProxyPassReadOnly()
{
    return ProxyReadOnly();
}

bool IsProxyLocked()
{
    // True in any process that doesn't run as LocalSystem, whatever the key holds, because the
    // read-only half is true there. The forced half decides only for LocalSystem with a writable
    // machine key.
    return IsProxyForced() || IsProxyReadOnly();
}

bool IsProxyPacUrlLocked()
{
    return IsProxyPacUrlForced() || IsProxyPacUrlReadOnly();
}

bool GetForceFs()
{
    return MachineBool(L"forcefs", false);
}

bool GetDisableShellContextMenu()
{
    return UserBool(L"disableshellcontextmenu", false);
}

void SetDisableShellContextMenu(bool disable)
{
    SetUserInt(L"disableshellcontextmenu", disable);
}

bool IsDisableShellContextMenuForced()
{
    return Forced(L"disableshellcontextmenu");
}

bool GetDisableShellNse()
{
    return UserBool(L"disableshellnse", false);
}

void SetDisableShellNse(bool disable)
{
    SetUserInt(L"disableshellnse", disable);
}

bool IsDisableShellNseForced()
{
    return Forced(L"disableshellnse");
}

bool GetShowAdvancedFeatures()
{
    return UserBool(L"showadvancedfeatures", false);
}

void SetShowAdvancedFeatures(bool show)
{
    SetUserInt(L"showadvancedfeatures", show);
}

bool IsShowAdvancedFeaturesForced()
{
    return Forced(L"showadvancedfeatures");
}

void HoldShowAdvancedFeatures()
{
    Hold(L"showadvancedfeatures", GetShowAdvancedFeatures());
}

void ReleaseShowAdvancedFeatures()
{
    ReleaseOption(L"showadvancedfeatures");
}

void SetIgnoreNla(bool ignore)
{
    SetMachineInt(L"ignorenla", ignore);
}

bool IsIgnoreNlaForced()
{
    return Forced(L"ignorenla");
}

bool IsIgnoreNlaReadOnly()
{
    return ReadOnly();
}

void SetEfsSupport(bool support)
{
    SetMachineInt(L"efssupport", support);
}

bool IsEfsSupportForced()
{
    return Forced(L"efssupport");
}

bool IsEfsSupportReadOnly()
{
    return ReadOnly();
}

void SetBackupOnBattery(bool backup)
{
    SetMachineInt(L"backuponbattery", backup);
}

bool IsBackupOnBatteryForced()
{
    return Forced(L"backuponbattery");
}

bool IsBackupOnBatteryReadOnly()
{
    return ReadOnly();
}

bool GetShowSupportLinks()
{
    return MachineBool(L"showsupportlinks", true);
}
