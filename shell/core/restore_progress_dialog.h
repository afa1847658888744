// Dialog 136: the small modeless dialog that follows the service's restore
// after a restore from the namespace folder. It shows the file being
// restored, a bar of 250 steps, the time left and the rate, reports a
// failed restore in a box, and closes itself when the restores it waits
// for have ended; Close leaves the restore running, Cancel stops it.
//
// One RestoreProgressHolder exists per shown dialog, owned by the dialog's
// window thread (platform/gdi/window_threads.h), which runs on the host's
// GUI thread; the extension's pipe thread only observes the current one,
// and hands its dialog clones of the service's messages (WM_USER + 1)
// after folding them into the extension's status model. The holder counts
// the restores its dialog awaits: the namespace commands add one per
// restore they announce (ShowRestoreProgressDialog), each code 52 that
// reaches the dialog ends one, and the last closes the dialog unless
// state.dat still holds an open request. A dialog that closes, or is
// closed, stops being current at once, so the next announced restore opens
// a new one.
//
// Thread-safety: RestoreProgressLock guards which holder is current and
// every count, so a count reaching 0 and the holder ceasing to be current
// are one step. The status model has a lock of its own: the pipe thread
// folds under it, the dialog's tick and formatting work on a copy taken
// under it. ShowRestoreProgressDialog, CurrentRestoreProgressHolder and
// HandleShellPipeMessage are safe from any thread; the procedure and the
// holder's texts belong to the dialog's window thread.
#pragma once

#include "platform/gdi/dialog_box.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/threads/mutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

constexpr int IDD_RESTORE_PROGRESS = 136;
constexpr int IDC_CLOSE_PROGRESS = 8;
constexpr int IDC_RESTORE_PROGRESS_BAR = 1009;
constexpr int IDC_RESTORING_FILE = 1010;
constexpr int IDC_RESTORE_TIME_LEFT = 1011;
constexpr int IDC_RESTORE_RATE = 1013;
constexpr int IDC_RESTORE_ICON = 1014;

// Messages of the dialog, WM_USER + 1 and + 2: lParam a clone of a pipe
// message, which the dialog then owns; and the request to close.
constexpr std::uint32_t WM_RESTORE_PIPE_MESSAGE = 0x0401;
constexpr std::uint32_t WM_RESTORE_CLOSE = 0x0402;

// The bar's steps.
constexpr int RestoreProgressRange = 250;

// The guard of the current holder and of the holders' counts.
Mutex& RestoreProgressLock();

struct RestoreProgressHolder {
    // The announced restores the dialog still waits for.
    std::int32_t awaited GUARDED_BY(RestoreProgressLock()) = 0;
    // Null until the dialog exists and again once it is destroyed.
    std::atomic<Dialog*> dialog{nullptr};
    // What controls 1010, 1011 and 1013 show now; the window thread's.
    std::wstring fileText, timeLeftText, rateText;
    std::uint32_t position = 0;
    // Set when a restore starts or ends, cleared by the first code 54.
    bool restoring = false;
};

extern const DialogTemplate restoreProgressDialogTemplate;

// What a namespace restore does once it has announced its request (code
// 51): opens a dialog when none is current, then counts the request as
// awaited by the current one. Without a desktop that runs window threads
// no dialog opens and nothing follows the restore.
void ShowRestoreProgressDialog() EXCLUDES(RestoreProgressLock());
// The holder of the dialog that now follows the restores, or null.
std::shared_ptr<RestoreProgressHolder> CurrentRestoreProgressHolder() EXCLUDES(RestoreProgressLock());

// Every message the pipe thread receives, lent for the call.
void HandleShellPipeMessage(const PipeMessageBase& message);

std::intptr_t RestoreProgressDialogProc(Dialog* window, std::uint32_t message, std::uint64_t wParam,
                                        std::int64_t lParam);
