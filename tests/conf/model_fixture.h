// The configuration utility's test machine with a selection model over a
// fixture conf.dat (written with the sqlite3 program) and a StatCache of
// the test's own, a top window that collects the estimate's exclusion
// events, and the means to hold the estimate's worker still.
#pragma once

#include "conf/model/model_events.h"
#include "conf/model/selected_files.h"
#include "runtime/settings/state_keys.h"
#include "stores/config/configuration_store.h"
#include "stores/scan/scan_cache.h"
#include "stores/selection/always_excluded.h"
#include "tests/conf/conf_fixture.h"
#include "tests/stores/config_fixture.h"

#include <wx/app.h>
#include <wx/frame.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Holds a StatCache's lock on a thread of its own from construction until
// Release, so that the estimate's worker waits at its next step.
class StatCacheHolder {
public:
    explicit StatCacheHolder(StatCache& cache)
        : thread([this, &cache] {
              cache.Lock();
              std::unique_lock guard(mutex);
              held = true;
              changed.notify_all();
              changed.wait(guard, [this] { return released; });
              cache.Unlock();
          })
    {
        std::unique_lock guard(mutex);
        changed.wait(guard, [this] { return held; });
    }
    ~StatCacheHolder() { Release(); }
    StatCacheHolder(const StatCacheHolder&) = delete;
    StatCacheHolder& operator=(const StatCacheHolder&) = delete;

    void Release()
    {
        {
            std::lock_guard guard(mutex);
            released = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    std::thread thread;
};

class ModelTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        // A new scan cache asks for every walk: made before the requests are set.
        { ScanCache scanCache; }
        SetSetScan(false);
        GetAlwaysExcludedCache().Get(true, false);
        top = new wxFrame(nullptr, wxID_ANY, "top");
        top->Bind(wxEVT_EXCLUSION_FOUND, [this](wxExclusionFoundEvent& event) { found.push_back(event.GetPath()); });
        top->Show();
        wxTheApp->SetTopWindow(top);
    }

    void TearDown() override
    {
        model.reset();
        store.reset();
        ConfTest::TearDown();
    }

    void MakeFile(const std::string& below, size_t size) const { root.WriteFile(below, std::string(size, 'x')); }
    // conf.dat of the current layout holding rows.
    void MakeConf(const std::string& rows) const
    {
        SqliteOutput(root.Posix("etc/vantor/conf.dat"), std::string(kConfSchema) + rows);
    }

    SelectedFiles& Open()
    {
        store = std::make_unique<ConfigurationStore>();
        model = std::make_unique<SelectedFiles>(store.get(), cache);
        return *model;
    }

    bool WaitIdle() const { return Pump([this] { return model->IsIdle(); }, std::chrono::seconds(60)); }

    std::int64_t Bytes() const { return model->GetCalculator().GetTotals().bytes; }
    std::int64_t Files() const { return model->GetCalculator().GetTotals().files; }

    StatCache cache;
    std::unique_ptr<ConfigurationStore> store;
    std::unique_ptr<SelectedFiles> model;
    wxFrame* top = nullptr;
    // The paths of the exclusion events the top window received.
    std::vector<wxString> found;
};
