// Waits for the evaluation of a new or edited backup set after the set
// editor's save: the selection model's EvaluateSets runs on this dialog's
// worker while a spinner turns and the number of files found so far shows.
// An evaluation that ends within 500 ms shows no window; Cancel stops it.
//
// The set is the editor's copy (not stored yet); index is the position of
// the stored set it replaces, -1 for a new set. The caller stores the set
// only after wxID_OK.
//
// Thread-safety: the dialog on the GUI thread; Entry on the worker, which
// shares only done and count with it (atomics) and reaches the model
// under the model's locks. The worker is joined before ShowModal returns.
#pragma once

#include "runtime/threads/joinable_thread_helper.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <cstdint>

class ProgressSpinner;
class SelectedFiles;
class wxStaticText;
struct BackupSet;

class SetWait : public wxDialog, public JoinableThreadHelper {
public:
    // The timer starts at once.
    SetWait(wxWindow* parent, SelectedFiles& model, BackupSet& set, int index);
    ~SetWait() override;

    // wxID_OK when the evaluation completed, wxID_CANCEL when it was
    // cancelled before completing.
    int ShowModal() override;

protected:
    wxThread::ExitCode Entry() override;

private:
    void OnTimer(wxTimerEvent& event);

    ProgressSpinner* spinner;
    wxStaticText* countText;
    SelectedFiles& model;
    BackupSet& set;
    int index;
    std::atomic<bool> done = false;
    std::atomic<std::int64_t> count = 0;
    wxTimer timer;

    wxDECLARE_EVENT_TABLE();
};
