// A test machine for runtime tests: its own root, the branding library of
// the build loaded, and folder lookups started afresh.
#pragma once

#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/process_section.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded once per process, inside a test root so the build folder counts as trusted.
        static const bool loaded = [] {
            LoadBrandingLibrary();
            InitBrandingInfo();
            return GetBrandingLibrary() != nullptr;
        }();
        ASSERT_TRUE(loaded) << "no branding module beside the test program";
        ClearCachedFolders();
        // Process-wide sections hold keys of the previous test's machine.
        DeleteSettingsSections();
    }

    void TearDown() override
    {
        ClearCachedFolders();
        DeleteSettingsSections();
    }

    // Points ConfigPath and DataPath at folders of this machine.
    void InstallFolders()
    {
        wxRegKey key(GetSettingsRegistryPath());
        ASSERT_TRUE(key.Create());
        ASSERT_TRUE(key.SetValue(L"ConfigPath", L"C:\\etc\\vantor"));
        ASSERT_TRUE(key.SetValue(L"DataPath", L"C:\\var\\lib\\vantor"));
        root.WriteFile("etc/vantor/.keep", "");
        root.WriteFile("var/lib/vantor/.keep", "");
    }

    void SetOption(const wchar_t* name, long value)
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\options");
        ASSERT_TRUE(key.Create());
        ASSERT_TRUE(key.SetValue(name, value));
    }

    void SetState(const wchar_t* name, long value)
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\state");
        ASSERT_TRUE(key.Create());
        ASSERT_TRUE(key.SetValue(name, value));
    }

    TestRoot root;
};
