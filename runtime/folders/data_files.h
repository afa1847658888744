// Where every process finds its files: the Config folder (configuration
// database), the Data folder (every other database, the log, work files),
// the Windows folder (the filter driver's path lists) and the registry roots
// of all settings. Callers ask by index into fixed tables.
//
// The two folders are looked up once per process (registry values
// "ConfigPath" and "DataPath", else beside the working directory) and
// cached; safe from any thread.
#pragma once

#include <wx/string.h>

wxString GetConfigFilePath(int index);
wxString GetDataFilePath(int index);
wxString GetWindowsFilePath(int index);

wxString GetSettingsRegistryPath();
wxString GetUserSettingsRegistryPath();
wxString GetForcedRegistryPath();

// The folders themselves; empty while they cannot be determined (the
// settings key exists without its value), in which case every file path is
// empty too rather than a file at the drive root.
wxString GetConfigFolder();
wxString GetDataFolder();
// Beside the Data folder (its name with "-updates"), the service's downloaded client updates with
// their signatures: the service's own, readable by everyone, so that a
// desktop program can check an update before it asks for it to be run.
wxString GetUpdateFolder();

// The product prefix (branding text 1004), empty without a branding library.
wxString GetProductPrefixText();
// Branding text 1847 formatted with the product prefix.
wxString GetRegistryName();

// Forgets the cached folders (tests that change the machine root).
void ClearCachedFolders();
