// Typed accessors of the "options" settings: what the user or the server
// configuration chose (switches of the backup run and the scheduler, the
// proxy, the upload schedule and limits, logging and crash dumps).
//
// Each accessor fixes its key name, type, default and clamping; values are
// read from the machine key unless noted as per-user. Getters never fail:
// an absent or unreadable value gives the default. Setters return the
// result of the registry write.
//
// The administrators group may write the machine key (the least-privilege
// set-up), but what they write is their word, never root's: the values
// that make the service use a path, reach a host or choose who is an
// administrator (the proxy, the server hosts, the temporary folder, the
// bandwidth test's credential, the crash dump type, "admingroup") are
// taken only as root wrote them (SettingsSection::GetSystemString).
//
// The service creates the process-wide "options" section at start-up with
// InitOptionsSettings; a program that did not (the log and crash handler of
// a small program) gets it created on first use. DeleteSettingsSections
// (runtime/settings/process_section.h) frees it at exit.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include <wx/string.h>

#include <cstdint>

class SettingsSection;

// Creates the process-wide "options" section; later calls do nothing.
void InitOptionsSettings();
// The process-wide "options" section, for the desktop programs' own
// accessors of its keys (their held values live in it).
SettingsSection& GetOptionsSection();

bool GetSuspend();
// Per-user: the user's value wins unless the server imposes the machine's; default 7.
std::int64_t GetWarningDays();
// Also false on Windows 2000 and without an NTFS volume, where open files
// cannot be shadow-copied.
bool GetOpenFile();
bool SetLastRequiredVersion(std::int64_t version);
// The upload schedule, lines of "start:end:rate"; default "0:86400:-1".
wxString GetThrottle();
bool GetGraylist();
bool GetRebase();
bool ClearRebase();
// Percent of the bandwidth uploads may use while the user is active:
// 0..100, default 100; both directions clamp.
int GetQuibFactor();
bool SetQuibFactor(int percent);
bool IsQuibFactorForced();
int GetProxyType();
bool SetProxyType(int type);
wxString GetProxy();
bool SetProxy(const wxString& proxy);
wxString GetProxyPacUrl();
bool SetProxyPacUrl(const wxString& url);
int GetProxyAuthType();
wxString GetProxyDomain();
wxString GetProxyUser();
// Per-user: the user's value wins unless "options.crashdumptype" is forced; default 0.
int GetCrashDumpType();
bool GetForceSets();
bool GetBackupAdss();
bool GetIgnoreNla();
bool GetEfsSupport();
bool GetNetworkShareSupport();
bool GetBackupOnBattery();
// Default: the environment variable TEMP, empty when unset.
wxString GetTempDirSetting();
// 0..7, default 3; any other stored value gives 3.
int GetLogLevel();
bool GetSaveOldMans();
// Bits per second; -1 means no bound. Default 1048576.
std::int64_t GetSpeedCap();
bool GetServerSupport();
wxString GetTHost();
wxString GetBHost();
// The "user:password" text of the bandwidth test's request to the client
// server ("bandwidthtestauth"); the default is the servers' fixed one.
wxString GetBandwidthTestCredential();
bool GetVssBackupSetSupport();
bool GetSaveBackupTimeHashes();
