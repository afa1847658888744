// Dialog 136: the small modeless dialog that follows the service's restore
// after a restore from the namespace folder. It shows the file being
// restored, a bar of 250 steps, the time left and the rate, reports a
// failed restore in a box, and closes itself when the restores it waits
// for have ended; Close leaves the restore running, Cancel stops it.
//
// One RestoreProgressHolder exists per shown dialog. Its count is the
// restores the dialog still waits for plus the temporary references of
// the code using it: the namespace commands add one per restore they
// announce (ShowRestoreProgressDialog), each code 52 that reaches the
// dialog releases one, and the last release closes the dialog
// (WM_USER + 2) unless state.dat still holds an open request. The
// dialog's window thread (platform/gdi/window_threads.h) runs on the
// host's GUI thread; the extension's pipe thread hands it clones of the
// service's messages (WM_USER + 1) after folding them into the
// extension's status model.
//
// Thread-safety: RestoreProgressLock guards the current holder and every
// decision taken when a count reaches 0; counts change atomically outside
// it. The status model has a lock of its own: the pipe thread folds under
// it, the dialog's tick and formatting work on a copy taken under it.
// ShowRestoreProgressDialog and HandleShellPipeMessage are safe from any
// thread; the procedure runs on the dialog's window thread.
#pragma once

#include "platform/gdi/dialog_box.h"
#include "runtime/pipe/pipe_messages.h"

#include <atomic>
#include <cstdint>
#include <mutex>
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

struct RestoreProgressHolder {
    std::atomic<std::int32_t> references{0};
    // Null until the dialog exists and again once it is destroyed.
    std::atomic<Dialog*> dialog{nullptr};
    // What controls 1010, 1011 and 1013 show now; the window thread's.
    std::wstring fileText, timeLeftText, rateText;
    std::uint32_t position = 0;
    // Set when a restore starts or ends, cleared by the first code 54.
    bool restoring = false;
};

extern const DialogTemplate restoreProgressDialogTemplate;

// The guard of the current holder.
std::recursive_mutex& RestoreProgressLock();

// Initialises holder (no references, no window, empty texts), takes a
// module reference and starts the dialog's window thread. The caller makes
// it the current holder and adds its reference under RestoreProgressLock.
// Null (the holder deleted) without a desktop that runs window threads.
RestoreProgressHolder* OpenRestoreProgressDialog(RestoreProgressHolder* holder);
// What a namespace restore does once it has announced its request (code
// 51): under RestoreProgressLock, opens a holder when none is current and
// makes it current, then adds the request's reference.
void ShowRestoreProgressDialog();
// The current holder with one more reference, or null.
RestoreProgressHolder* AcquireRestoreProgressHolder();
// Drops one reference; the last one closes the dialog, or destroys the
// holder of a dialog that has no window (any more).
void ReleaseRestoreProgressHolder(RestoreProgressHolder* holder);

// Every message the pipe thread receives, lent for the call.
void HandleShellPipeMessage(const PipeMessageBase& message);

std::intptr_t RestoreProgressDialogProc(Dialog* window, std::uint32_t message, std::uint64_t wParam,
                                        std::int64_t lParam);
