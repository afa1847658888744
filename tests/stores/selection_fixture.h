// A machine for the always-excluded list, the graylist and backup sets: the
// store test machine with two user profiles (ann and bob), their registry
// hives and shell folders, a paging file, the fixture volumes (C: with
// folders mounted inside it, E: and Z:) and a Windows folder.
#pragma once

#include "platform/environment/environment.h"
#include "platform/environment/swap_files.h"
#include "platform/environment/system_keys.h"
#include "platform/registry/reg_key.h"
#include "runtime/system/volume_map.h"
#include "stores/selection/always_excluded.h"
#include "tests/stores/stores_fixture.h"
#include "tests/support/volume_fixture.h"

#include <optional>

class SelectionMachine : public StoresTest {
protected:
    void SetUp() override
    {
        // The branding module is loaded before the fixture's drives change the map.
        StoresTest::SetUp();
        volumes.emplace(root);
        root.WriteFile("home/ann/Dokumente/letter.txt", "");
        root.WriteFile("home/bob/.keep", "");
        root.WriteFile("var/lib/windows/.keep", "");
        const std::string path = root.Path();
        SetUserAccountSource([path] {
            return std::vector<UserAccount>{{"ann", 1000, 1000, path + "/home/ann"},
                                            {"bob", 1001, 1001, path + "/home/bob"}};
        });
        root.WriteFile("pagefile.sys", "");
        SetSwapListSource([path] {
            return "Filename Type Size Used Priority\n" + path + "/pagefile.sys file 1024 0 -2\n";
        });
        ASSERT_TRUE(WriteSystemKeys(L"C:\\tmp"));
        RefreshVolumeMap();
        // Child counts consult the process's list: make it this machine's.
        RebuildAlwaysExcluded();
    }

    void TearDown() override
    {
        SetUserAccountSource({});
        SetSwapListSource({});
        volumes.reset();
        StoresTest::TearDown();
    }

    ~SelectionMachine() override { RefreshVolumeMap(); }

    static void SetMachineValue(const wxString& key, const wxString& name, const wxString& value)
    {
        wxRegKey target(key);
        ASSERT_TRUE(target.Create());
        ASSERT_TRUE(target.SetValue(name, value));
    }

    void SetTextOption(const wchar_t* name, const wxString& value)
    {
        SetMachineValue(GetSettingsRegistryPath() + L"\\options", name, value);
    }

    // The process's always-excluded list, built afresh from this machine.
    static void RebuildAlwaysExcluded() { GetAlwaysExcludedCache().Get(true, false); }

    std::optional<FixtureMachine> volumes;
};
