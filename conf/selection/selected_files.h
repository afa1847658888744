// The selection model of the configuration utility: the backup sets and
// the file-system selection of a configuration store, with its size
// estimate. A state synchronisation evaluates the sets on a worker thread;
// while it runs the model is busy, and when it ends the model tells the
// window to notify with wxEVT_STATE_SYNC_DONE on the GUI thread. The sets'
// evaluation itself (set contents, counts, shadow-copy files) comes with
// the selection pages; until then a synchronisation ends at once.
//
// Thread-safety: on the GUI thread only, except the estimate
// (calculator.h); the worker touches no window.
#pragma once

#include "conf/selection/calculator.h"

#include <wx/event.h>
#include <wx/thread.h>
#include <wx/weakref.h>
#include <wx/window.h>

class ConfigurationStore;

class SelectedFiles : public wxEvtHandler {
public:
    explicit SelectedFiles(ConfigurationStore& store);
    // Stops a synchronisation that still runs and waits for it.
    ~SelectedFiles() override;
    SelectedFiles(const SelectedFiles&) = delete;
    SelectedFiles& operator=(const SelectedFiles&) = delete;

    // notify may be null. REQUIRES: not busy.
    void StartStateSync(wxWindow* notify);
    bool IsBusy() const { return busy; }
    // The estimate has nothing queued or running and no synchronisation runs.
    bool IsIdle() const { return !busy && calculator.IsIdle(); }
    // Writes the whole selection through the configuration store; false on failure.
    bool Save();

    Calculator& GetCalculator() { return calculator; }
    ConfigurationStore& GetStore() { return store; }

private:
    class SyncThread;

    void OnSyncDone();
    void StopSync();

    ConfigurationStore& store;
    Calculator calculator;
    bool busy = false;
    wxWeakRef<wxWindow> notifyWindow;
    SyncThread* syncThread = nullptr;
};
