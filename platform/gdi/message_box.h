// Message boxes of modules and programs without a toolkit of their own, and
// the thread's computer-based-training hooks, as far as a module relabels a
// box's buttons: MessageBoxW makes the box, calls the calling thread's
// WH_CBT hooks with HCBT_ACTIVATE and the box's handle, in which
// SetDlgItemTextW may give a button another text, and then lets the window
// backend (window_backend.h) show it until the user answers (the desktop
// programs through their prompter).
// Without a backend that shows boxes, MessageBoxW fails (0,
// ERROR_NOT_SUPPORTED).
//
// Windows are plain handles here, as in the shell's layer.
//
// Thread-safety: hooks belong to the thread that set them; a box is shown
// and relabelled on the thread that asked for it.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <map>
#include <string>

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
// IDOK and IDCANCEL are dialog_box.h's.
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr int WH_CBT = 5;
constexpr int HCBT_ACTIVATE = 5;

struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = std::int64_t (*)(int code, std::uint64_t wParam, std::int64_t lParam);

// What a backend shows: the texts, the MB_ flags (buttons, icon, default
// button) and the buttons' own texts by id, where a hook gave them.
struct MessageBoxModel {
    std::wstring text;
    std::wstring caption;
    unsigned type = MB_OK;
    std::map<int, std::wstring> labels;
};

// The id of the button chosen (IDCANCEL when a box with Cancel is closed,
// IDOK for one with OK alone), or 0 with ERROR_NOT_SUPPORTED when no box
// can be shown.
int MessageBoxW(void* owner, const wchar_t* text, const wchar_t* caption, unsigned type);
// A button's text in a box being activated; FALSE for another window.
BOOL SetDlgItemTextW(void* window, int id, const wchar_t* text);

// WH_CBT for the calling thread only (threadId its own, no module); else
// null with ERROR_INVALID_PARAMETER. The newest hook is called first.
HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, void* module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
// The result of the hook after hook in the thread's chain; 0 at its end.
std::int64_t CallNextHookEx(HHOOK hook, int code, std::uint64_t wParam, std::int64_t lParam);
