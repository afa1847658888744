/*
 * Runs a state synchronisation on a joinable worker thread. StartStateSync joins an earlier worker
 * before it makes a new one; the worker queues OnSyncDone on the model unless it was told to stop.
 * OnSyncDone joins and frees the worker, then tells the window, and clears busy last.
 */
#include "conf/selection/selected_files.h"

#include "conf/selection/selection_events.h"
#include "runtime/threads/stoppable_thread.h"
#include "stores/config/configuration_store.h"

// Evaluates the sets; ends by handing back to the model on the GUI thread.
class SelectedFiles::SyncThread : public StoppableThread {
public:
    explicit SyncThread(SelectedFiles& model) : StoppableThread(wxTHREAD_JOINABLE), model(model) {}

protected:
    ExitCode Work() override
    {
        if (!TestDestroy())
            model.CallAfter(&SelectedFiles::OnSyncDone);
        return nullptr;
    }

private:
    SelectedFiles& model;
};

SelectedFiles::SelectedFiles(ConfigurationStore& store) : store(store) {}

SelectedFiles::~SelectedFiles()
{
    StopSync();
}

void SelectedFiles::StartStateSync(wxWindow* notify)
{
    StopSync();
    notifyWindow = notify;
    busy = true;
    syncThread = new SyncThread(*this);
    // A worker that did not start cannot be joined, so it is freed here and the end is reported at
    // once.
    if (syncThread->Run() != wxTHREAD_NO_ERROR) {
        delete syncThread;
        syncThread = nullptr;
        OnSyncDone();
    }
}

void SelectedFiles::OnSyncDone()
{
    StopSync();
    // The weak reference is null when the window was destroyed meanwhile.
    if (notifyWindow) {
        wxCommandEvent done(wxEVT_STATE_SYNC_DONE);
        notifyWindow->GetEventHandler()->ProcessEvent(done);
    }
    busy = false;
}

void SelectedFiles::StopSync()
{
    if (!syncThread)
        return;
    // A thread that has already ended is joined by the wait.
    syncThread->RequestStop(nullptr, wxTHREAD_WAIT_BLOCK);
    syncThread->Wait(wxTHREAD_WAIT_BLOCK);
    delete syncThread;
    syncThread = nullptr;
}

bool SelectedFiles::Save()
{
    return store.Save();
}
