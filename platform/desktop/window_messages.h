// Window messages between processes: what the status application's second
// start and the installer helper use to reach a running desktop program's
// windows (EnumWindows, GetWindowThreadProcessId, SendMessage, PostMessage).
// A desktop program's top-level windows are reached through its instance
// socket (instance_socket.h): a window handle names the process and the
// window's number in it; a message travels to the process, whose GUI thread
// handles it for that window and answers.
//
// Only processes whose environment the caller may read are seen: root sees
// every user's, another user only his own. Before anything is sent the
// sender checks that the socket's peer is the process meant.
//
// Nothing here links the GUI library: the installer helper uses it too.
// Thread-safety: every call is safe from any thread; a call waits for the
// process it addresses.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>

struct HWND__;
using HWND = HWND__*;
using UINT = std::uint32_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;

constexpr WORD LOWORD(WPARAM value) { return WORD(value & 0xFFFF); }
constexpr WORD HIWORD(WPARAM value) { return WORD((value >> 16) & 0xFFFF); }

// The longest a sent message waits for its answer.
constexpr DWORD SendMessageTimeout = 30000;

// Window numbers start at 1; 0 stands for the windows of a process that
// took the request for its list but did not answer it in time.
constexpr std::uint32_t UnansweredWindows = 0;

// The handle of window number window of process processId, and back.
HWND MakeWindowHandle(DWORD processId, std::uint32_t window);
std::uint32_t GetWindowNumber(HWND window);

using WNDENUMPROC = BOOL (*)(HWND window, LPARAM lParam);

// Calls proc with each top-level window of each reachable process (in
// ascending process id, then window number) until it answers FALSE; FALSE
// then, or with the last error when the processes cannot be listed. A
// process that does not list its windows within 5 s (stopped or hung) has
// one handle of number UnansweredWindows, as Windows lists the windows of a
// program that does not respond.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
// EnumWindows for the windows of one thread, the GUI thread of the process
// of that id (GetWindowThreadProcessId), without reaching any other
// process. The calling process's own windows are never listed, here or by
// EnumWindows: its listener could answer only on the calling thread. FALSE
// when proc answered FALSE.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);

// The process of a window (its GUI thread, the process's main thread, has
// the same id): the thread id, and the process id when processId is given.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);

// Delivers the message to the window and waits up to SendMessageTimeout
// for the window's answer; 0 with the last error when it could not be
// delivered or answered (ERROR_INVALID_WINDOW_HANDLE: the process listens
// on no instance socket, WAIT_TIMEOUT: no answer in time, and at once for
// a window of number UnansweredWindows, which is sent nothing). The A and W
// forms are the same: no message here carries a text.
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Delivers the message without waiting for it to be handled; FALSE with the
// last error as SendMessageW.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// SendMessageW and PostMessageA waiting at most timeout milliseconds in all
// (connecting, sending and the answer) instead of SendMessageTimeout, for a
// caller that addresses many windows within a bound of its own. A time-out
// of 0 sends nothing (WAIT_TIMEOUT).
LRESULT SendMessageWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeout);
BOOL PostMessageWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeout);
