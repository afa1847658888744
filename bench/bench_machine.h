// The machine a bench runs on: the branding module of the build loaded,
// folder lookups started afresh, and ConfigPath and DataPath pointed at
// C:\etc\vantor and C:\var\lib\vantor of the bench's own root.
//
// Thread-safety: made on the bench's main thread before it measures.
#pragma once

#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/process_section.h"
#include "tests/support/test_root.h"

#include <filesystem>

inline void MakeBenchMachine(const TestRoot& root)
{
    LoadBrandingLibrary();
    InitBrandingInfo();
    ClearCachedFolders();
    // Process-wide sections would hold keys of a machine made before.
    DeleteSettingsSections();
    wxRegKey key(GetSettingsRegistryPath());
    key.Create();
    key.SetValue(L"ConfigPath", L"C:\\etc\\vantor");
    key.SetValue(L"DataPath", L"C:\\var\\lib\\vantor");
    std::filesystem::create_directories(root.Posix("etc/vantor"));
    std::filesystem::create_directories(root.Posix("var/lib/vantor"));
}
