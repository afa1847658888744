// Window threads: a module's thread that owns modeless dialogs and runs
// their message loop. GTK draws windows on its main thread only, so a
// window thread here is no OS thread but a message queue that the host's
// GUI thread drains: what the thread's routine did before its loop runs
// there as Begin, each message its GetMessageW would have returned is
// handed to Dispatch, and End runs once PostQuitMessage was called and the
// queue is empty, as WM_QUIT comes last on Windows.
//
// A queue holds the messages posted to its windows (SendNotifyMessageW
// from any thread) and their timers, whose WM_TIMER comes when the queue
// has nothing else, at most once per period. Messages posted before a
// window was destroyed still reach Dispatch; DispatchMessageW then hands
// them to no procedure. A destroyed dialog is freed with its thread, so
// its handle is not reused while the thread lives.
//
// The backend's callOnGuiThread and callLater wake the GUI thread (a
// desktop program); without them a test enables headless threads and
// drains them itself with PumpWindowThreads. Without either, threads and
// modeless dialogs cannot be created.
//
// Thread-safety: SendNotifyMessageW and IsWindow from any thread; every
// other call on the thread that drains the queues (the GUI thread), which
// may drain them again from within a Dispatch (a message box's loop): a
// thread is ended only once no Dispatch of it is running.
#pragma once

#include "platform/desktop/window_messages.h"
#include "platform/gdi/dialog_box.h"
#include "platform/gdi/window_thread_pump.h"

#include <cstdint>
#include <memory>

struct MSG {
    Dialog* window = nullptr; // null for a message of the thread
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

class WindowThread {
public:
    virtual ~WindowThread() = default;
    // The routine up to its loop; false ends the thread at once, without
    // End.
    virtual bool Begin() = 0;
    // One message of the loop.
    virtual void Dispatch(const MSG& message) = 0;
    // The routine after its loop.
    virtual void End() = 0;
};

// Starts thread: Begin runs on the GUI thread soon. FALSE with
// ERROR_NOT_SUPPORTED when no queue can be drained.
BOOL CreateWindowThread(std::unique_ptr<WindowThread> thread);

// A modeless dialog of the window thread now running, hidden, after its
// WM_INITDIALOG. Null with ERROR_NOT_SUPPORTED outside a window thread.
Dialog* CreateDialogParamW(const DialogTemplate& resource, void* parent, DLGPROC procedure, LPARAM parameter);
// Sends WM_DESTROY, closes the dialog's window and keeps its state until
// the thread ends. FALSE for a window that is no more.
BOOL DestroyWindow(Dialog* window);
// True while the dialog is not destroyed.
BOOL IsWindow(Dialog* window);
BOOL ShowWindow(Dialog* window, int command);
BOOL SetWindowTextW(Dialog* window, const wchar_t* text);
// The procedure's answer; 0 for a destroyed window.
LRESULT DispatchMessageW(const MSG* message);

// Queues the message for the window's thread; FALSE when the window is no
// more, or when its thread already holds PostedMessageQuota messages (last
// error ERROR_NOT_ENOUGH_QUOTA): the caller still owns what lParam points at.
constexpr std::size_t PostedMessageQuota = 10000;
BOOL SendNotifyMessageW(Dialog* window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_TIMER with wParam id every period, from now; a timer of the same id
// is replaced. 0 for a window that is no more.
std::uintptr_t SetTimer(Dialog* window, std::uintptr_t id, UINT milliseconds);
BOOL KillTimer(Dialog* window, std::uintptr_t id);
// Asks the window thread now running (Begin, Dispatch, or WM_DESTROY from
// DestroyWindow) to end once its queue is empty.
void PostQuitMessage(int exitCode);
