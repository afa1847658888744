// A machine for the selection model and its size estimate without a
// display: the store test machine (drive C: is the test's root) with a
// scan cache made before the scan requests are cleared, the always-excluded
// list built from it, and a StatCache of the test's own. The model's
// events have no application to go to here and are dropped.
#pragma once

#include "conf/model/selected_files.h"
#include "runtime/system/volume_map.h"
#include "stores/config/configuration_store.h"
#include "stores/scan/scan_cache.h"
#include "stores/selection/always_excluded.h"
#include "tests/stores/config_fixture.h"
#include "tests/support/base_library_environment.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

class SelectionModelTest : public ConfigTest {
protected:
    struct Sum {
        std::int64_t files = 0;
        std::int64_t bytes = 0;
        bool operator==(const Sum&) const = default;
        Sum operator+(const Sum& other) const { return {files + other.files, bytes + other.bytes}; }
    };

    void SetUp() override
    {
        ConfigTest::SetUp();
        RefreshVolumeMap();
        // A new scan cache asks for every walk: made before the requests are set.
        { ScanCache scanCache; }
        Write(MachineKey(L"state"), L"set_scan", 0);
        GetAlwaysExcludedCache().Get(true, false);
    }

    void TearDown() override
    {
        model.reset();
        store.reset();
        ConfigTest::TearDown();
    }

    void MakeFile(const std::string& below, size_t size) const { root.WriteFile(below, std::string(size, 'x')); }

    // The model over conf.dat as it is now.
    SelectedFiles& Open()
    {
        model.reset();
        store = std::make_unique<ConfigurationStore>();
        model = std::make_unique<SelectedFiles>(store.get(), cache);
        return *model;
    }

    // Waits for the estimate to have nothing left to do.
    bool WaitIdle() const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!model->IsIdle()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    Sum Totals() const
    {
        const Calculator::Totals totals = model->GetCalculator().GetTotals();
        return {totals.files, totals.bytes};
    }

    // The files and bytes that find lists from its arguments (start points
    // and expression, paths written "ROOT/..."), which come before the
    // file test.
    Sum Find(const std::string& arguments) const
    {
        std::string command = "find " + arguments + " -type f -printf '%s\\n'";
        for (size_t at = command.find("ROOT"); at != std::string::npos; at = command.find("ROOT", at))
            command.replace(at, 4, root.Path());
        Sum sum;
        FILE* output = popen(command.c_str(), "r");
        if (!output)
            return sum;
        long long size = 0;
        while (std::fscanf(output, "%lld", &size) == 1) {
            ++sum.files;
            sum.bytes += size;
        }
        pclose(output);
        return sum;
    }

    // The records that the estimate marks as counted.
    std::int64_t CountedRecords()
    {
        StatCacheLock guard(cache);
        std::int64_t counted = 0;
        for (size_t index = 0; index < cache.GetEntryCount(); ++index)
            counted += (cache.GetEntry(index).second.dwFileAttributes & StatCounted) ? 1 : 0;
        return counted;
    }

    StatCache cache;
    std::unique_ptr<ConfigurationStore> store;
    std::unique_ptr<SelectedFiles> model;
};
