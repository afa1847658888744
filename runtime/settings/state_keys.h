// Typed accessors of the "state" settings: what the system records about
// itself between runs (set-up done, rescans due, times of the last map,
// scan and configuration changes, one-time upgrade steps, the server site).
//
// Values are read from the machine key. Getters never fail: an absent or
// unreadable value gives the default; a date that is absent or unreadable
// gives the time value 0 or the invalid date as noted. Date setters write
// an invalid date as the empty text. Setters return the result of the
// registry write.
//
// The service creates the process-wide "state" section at start-up with
// InitStateSettings (on first use otherwise); DeleteSettingsSections
// (runtime/settings/process_section.h) frees it at exit.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

class SettingsSection;

// Creates the process-wide "state" section; later calls do nothing.
void InitStateSettings();
// The process-wide "state" section, for the desktop programs' own accessors.
SettingsSection& GetStateSection();

bool GetConfigured();
// Writes 1.
bool SetConfigured();
// The backup sets must be scanned again; default true.
bool GetSetScan();
bool SetSetScan(bool scan);
// The file-system selection must be scanned again; default true.
bool GetFsScan();
bool SetFsScan(bool scan);
// The shadow-copy file list must be rebuilt; default true.
bool GetVssScan();
bool SetVssScan(bool scan);
bool SetVssScanning(int scanning);
// Time value 0 when absent.
wxDateTime GetLastSimpleMap();
bool SetLastSimpleMap(const wxDateTime& time);
// Time value 0 when absent.
wxDateTime GetLastScan();
bool SetLastScan(const wxDateTime& time);
// The invalid date when absent.
wxDateTime GetConfigMTime();
bool SetConfigMTime(const wxDateTime& time);
// Stamps a change of the local configuration; the shell extension reloads
// its copy of the configuration when this value changes.
bool SetLocalConfigMTime(const wxDateTime& time);
// Whether protected values get the data-protection layer; default on.
bool GetDpapi();
// Writes 0.
bool ClearDpapi();
int GetUpgradeLevel();
// Writes 1840, the level of the one-time start-up steps of this version.
bool SetUpgradeLevel();
bool GetRecoverFileStates();
bool SetRecoverFileStates(bool recover);
// Default true.
bool GetFixFilterCase();
// Writes 0.
bool ClearFixFilterCase();
wxString GetSite();
bool SetSite(const wxString& site);
int GetManifestNumber();
bool SetManifestNumber(int number);
// The invalid date when absent.
wxDateTime GetLastRebase();
bool SetLastRebase(const wxDateTime& time);
bool GetGrabUserIeProxySettings();
// Writes 0.
bool ClearGrabUserIeProxySettings();
