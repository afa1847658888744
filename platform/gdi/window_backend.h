// The window backend: what the window and drawing calls need of a desktop
// (its metrics and colours, an image decoder), supplied by the GUI toolkit
// of a host program, which installs one at its start.
//
// A loadable module keeps a copy of this layer of its own and finds the
// host's backend through the host program's exported VantorWindowBackend
// (vantor_window_host in cmake), as a Windows module reaches the system's
// window library. A process whose program installed none, or exports
// none, has no desktop: the calls fail as they do without one.
//
// Thread-safety: install once, before any window call; then safe from any
// thread.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct MessageBoxModel;
struct BROWSEINFOW;
struct OPENFILENAMEW;

struct WindowBackend {
    // GetSystemMetrics; 0 for an index it does not know.
    int (*systemMetric)(int index) = nullptr;
    // GetSysColor, as 0x00BBGGRR.
    DWORD (*systemColour)(int index) = nullptr;
    // An image file (PNG and the like) scaled to width x height into pixels,
    // rows top down, each 0xAARRGGBB with straight alpha; false when the
    // bytes are no image.
    bool (*decodeImage)(const void* data, std::size_t size, int width, int height, std::uint32_t* pixels) = nullptr;
    // SendMessageW to a window of this process, on its GUI thread; 0 for a
    // window it does not have or a message the window does not answer.
    // Null when the host has no windows to answer.
    std::int64_t (*sendMessage)(void* window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) = nullptr;
    // Shows a dialog (dialog_box.h) modally over parent until it ends;
    // its result. Null when the host shows no dialogs.
    std::intptr_t (*runDialog)(class Dialog* dialog, void* parent) = nullptr;
    // Runs function on the GUI thread soon; from any thread. Null when the
    // host drains no window threads (window_threads.h).
    void (*callOnGuiThread)(void (*function)()) = nullptr;
    // Runs function on the GUI thread after milliseconds, in place of the
    // earlier such request for function; on the GUI thread.
    void (*callLater)(void (*function)(), unsigned milliseconds) = nullptr;
    // A modeless dialog's window, on the GUI thread: made hidden, drawn
    // again from the dialog's state (and shown or hidden by its shown
    // flag), or closed.
    void (*dialogWindow)(class Dialog* dialog, int request) = nullptr;
    // MessageBoxW (message_box.h) over owner (a dialog or a top-level
    // window of the host, else none), with the buttons' texts its hooks
    // gave: the id of the button chosen.
    int (*messageBox)(const MessageBoxModel& box, void* owner) = nullptr;
    // The folder chooser (platform/shell/file_dialogs.h): the chosen
    // folder's Windows path; false when cancelled. Null when none.
    bool (*chooseFolder)(const BROWSEINFOW& info, std::wstring& path) = nullptr;
    // The save-file dialog: the chosen file's Windows path; false when
    // cancelled. Null when none.
    bool (*chooseSaveFile)(const OPENFILENAMEW& dialog, std::wstring& file) = nullptr;
};

// The requests of dialogWindow.
constexpr int DialogWindowCreate = 0;
constexpr int DialogWindowDraw = 1;
constexpr int DialogWindowClose = 2;

// The process's backend; backend must outlive its use.
void InstallWindowBackend(const WindowBackend* backend);
// The installed backend, or the host program's; null without a desktop.
const WindowBackend* GetWindowBackend();
