// The desktop programs' accessors of the "options" settings, one group per
// key: Get<Key>, Set<Key>, Is<Key>Forced (the server configuration imposes
// the machine value), Is<Key>ReadOnly (this process may not write the
// machine key of "options"), Hold<Key> and Release<Key>, as far as the key
// has them. Getters of keys that the service reads too (GetSuspend,
// GetThrottle, GetGraylist, the proxy keys, ...) are those of
// runtime/settings/option_keys.h.
//
// Per-user keys: the getter returns the user's value unless the key is
// forced, then the machine value, then the default; the setter writes the
// user's value. Machine keys: read and written in the machine key.
//
// Held keys (tooltips, showhiddensets, graylist, showadvancedfeatures):
// Hold<Key> freezes the value in effect; until Release<Key>, Get<Key>
// returns the held value whatever the registry holds and Set<Key> changes
// only it, so a page can preview a change before it saves.
//
// The proxy keys are read-only to every process but root's: their readers
// take them only as root wrote them.
//
// Setters report nothing: a write the user may not make fails silently,
// which is why the pages disable controls whose key is forced or read-only.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include "runtime/settings/option_keys.h"

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>

// Held values of "options" by key name.
void HoldOption(const wxString& key, int value);
void ReleaseOption(const wxString& key);

bool GetNotify();
void SetNotify(bool notify);
bool IsNotifyForced();

bool GetProgress();
void SetProgress(bool progress);
bool IsProgressForced();

void SetSuspend(bool suspend);
bool IsSuspendForced();
bool IsSuspendReadOnly();

bool GetAutoLogin();
void SetAutoLogin(bool autoLogin);
bool IsAutoLoginForced();

// Stored in the user's key as decimal text.
void SetWarningDays(std::int64_t days);
bool IsWarningDaysForced();

void SetOpenFile(bool openFile);
bool IsOpenFileForced();
bool IsOpenFileReadOnly();

bool GetQuotaWarn();
void SetQuotaWarn(bool warn);
bool IsQuotaWarnForced();

bool GetTooltips();
void SetTooltips(bool tooltips);
bool IsTooltipsForced();
void HoldTooltips();
void ReleaseTooltips();

bool GetAutoUpdate();
void SetAutoUpdate(bool autoUpdate);
bool IsAutoUpdateForced();

bool GetShowHiddenSets();
void SetShowHiddenSets(bool show);
bool IsShowHiddenSetsForced();
void HoldHiddenSets();
void ReleaseHiddenSets();

// The window's place and size, stored as "x,y" and "width,height";
// wxDefaultPosition and wxDefaultSize (-1, -1) when absent or not two numbers.
wxPoint GetConfigWindowLocation();
void SetConfigWindowLocation(const wxPoint& location);
wxSize GetConfigWindowSize();
void SetConfigWindowSize(const wxSize& size);
bool GetConfigWindowIsMaximized();
void SetConfigWindowIsMaximized(bool maximized);
int GetConfigWindowTab();
void SetConfigWindowTab(int tab);

void SetThrottle(const wxString& throttle);
bool IsThrottleForced();
bool IsThrottleReadOnly();

void SetGraylist(bool graylist);
bool IsGraylistForced();
bool IsGraylistReadOnly();
void HoldGraylist();
void ReleaseGraylist();

bool GetConfRestores();

bool IsProxyTypeForced();
bool IsProxyTypeReadOnly();
bool IsProxyForced();
bool IsProxyReadOnly();
bool IsProxyPacUrlForced();
bool IsProxyPacUrlReadOnly();
void SetProxyAuthType(int type);
bool IsProxyAuthTypeForced();
bool IsProxyAuthTypeReadOnly();
void SetProxyDomain(const wxString& domain);
bool IsProxyDomainForced();
bool IsProxyDomainReadOnly();
void SetProxyUser(const wxString& user);
bool IsProxyUserForced();
bool IsProxyUserReadOnly();
// The password is a value of "userinfo": forced as "userinfo.proxypass",
// read-only with the other proxy keys.
bool IsProxyPassForced();
bool IsProxyPassReadOnly();
bool IsProxyLocked();
bool IsProxyPacUrlLocked();

bool GetForceFs();

bool GetDisableShellContextMenu();
void SetDisableShellContextMenu(bool disable);
bool IsDisableShellContextMenuForced();

bool GetDisableShellNse();
void SetDisableShellNse(bool disable);
bool IsDisableShellNseForced();

bool GetShowAdvancedFeatures();
void SetShowAdvancedFeatures(bool show);
bool IsShowAdvancedFeaturesForced();
void HoldShowAdvancedFeatures();
void ReleaseShowAdvancedFeatures();

void SetIgnoreNla(bool ignore);
bool IsIgnoreNlaForced();
bool IsIgnoreNlaReadOnly();

void SetEfsSupport(bool support);
bool IsEfsSupportForced();
bool IsEfsSupportReadOnly();

void SetBackupOnBattery(bool backup);
bool IsBackupOnBatteryForced();
bool IsBackupOnBatteryReadOnly();

bool GetShowSupportLinks();
