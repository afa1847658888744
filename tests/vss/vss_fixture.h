// A test machine for the shadow-copy layer: the store test machine with
// writer definitions installed as files, a clock whose waits take no time,
// replaced outcomes of asynchronous operations, and a snapshot provider
// that copies the volume, for volumes without a snapshotting file system.
#pragma once

#include "tests/stores/stores_fixture.h"
#include "tests/support/base_library_environment.h"
#include "vss/api/vss_async.h"
#include "vss/api/vss_clock.h"
#include "vss/providers/snapshot_provider.h"
#include "vss/session/vss_backup.h"

#include <atomic>
#include <filesystem>
#include <string>

// Time moves only when someone waits.
class InstantClock : public VssClock {
public:
    std::uint64_t NowMs() override { return now; }
    bool WaitMs(unsigned milliseconds) override
    {
        if (stopRequested)
            return false;
        now += milliseconds;
        return true;
    }

    std::atomic<std::uint64_t> now{1000};
    // Waits end as they do for a thread asked to stop.
    std::atomic<bool> stopRequested{false};
};

// A snapshot is a copy of the volume's folder tree, its store left out.
class CopySnapshotProvider : public SnapshotProvider {
public:
    std::wstring Name() const override { return L"copy"; }
    bool Supports(const std::string&) override { return true; }
    HRESULT Create(const std::string& rootFolder, const std::string& name) override
    {
        namespace fs = std::filesystem;
        if (!EnsureSnapshotStoreFolder(rootFolder))
            return VSS_E_UNEXPECTED_PROVIDER_ERROR;
        const fs::path target = SnapshotFolder(rootFolder, name);
        fs::create_directory(target);
        for (const fs::directory_entry& entry : fs::directory_iterator(rootFolder))
            if (entry.path().filename() != "System Volume Information")
                fs::copy(entry.path(), target / entry.path().filename(),
                         fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        ++created;
        return S_OK;
    }
    bool Delete(const std::string& rootFolder, const std::string& name) override
    {
        std::filesystem::remove_all(SnapshotFolder(rootFolder, name));
        return true;
    }
    void DeleteLeftovers(const std::string& rootFolder, const std::string& prefix) override
    {
        for (const std::string& name : ListSnapshotNames(rootFolder, prefix))
            Delete(rootFolder, name);
    }

    int created = 0;
};

class VssTest : public StoresTest {
protected:
    void SetUp() override
    {
        StoresTest::SetUp();
        SetVssClock(clock);
    }

    void TearDown() override
    {
        SetVssAsyncOutcomes({});
        SetSnapshotProviders({});
        SetVssClock(nullptr);
        StoresTest::TearDown();
    }

    // Installs a writer definition file as the administrator would.
    void InstallWriter(const std::string& name, const std::string& document)
    {
        root.WriteFile("etc/vantor/writers/" + name + ".xml", document);
    }

    // Snapshots copy the volume; returns the provider to count them.
    std::shared_ptr<CopySnapshotProvider> UseCopySnapshots()
    {
        auto provider = std::make_shared<CopySnapshotProvider>();
        SetSnapshotProviders({provider});
        return provider;
    }

    // Names in the test root's snapshot store.
    std::vector<std::string> StoredSnapshots() const
    {
        return ListSnapshotNames(root.Path(), SnapshotNamePrefix());
    }

    // The bytes of a file opened in the session's snapshot; "(no file)"
    // when it cannot be opened.
    static std::string ReadSnapshotFile(VssBackup& session, const wxString& volume, const wxString& rest)
    {
        const HANDLE file = session.OpenSnapshotFile(volume, rest);
        if (file == INVALID_HANDLE_VALUE)
            return "(no file)";
        char bytes[256];
        DWORD read = 0;
        const bool ok = ReadFile(file, bytes, sizeof bytes, &read, nullptr);
        CloseHandle(file);
        return ok ? std::string(bytes, read) : "(unreadable)";
    }

    std::shared_ptr<InstantClock> clock = std::make_shared<InstantClock>();
};
