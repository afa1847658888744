// Opening a program as the shell does (ShellExecuteW with the verb "open"):
// the program is started detached (this process neither waits for it nor
// reaps it: it belongs to init once started), with the parameters split
// into its arguments as a command line is (blanks separate them, double
// quotes group), never through a shell, and only when its file is trusted
// as a module file is (platform/modules/trusted_module.h), so that nothing
// a user can write runs. The file "explorer.exe" (in any letter case, with
// no folder) is the file manager stand-in vantorexplorer beside this
// program.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/desktop/window_messages.h"

#include <cstdint>

using HINSTANCE = std::intptr_t;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
// Results at or below 32 are errors.
constexpr HINSTANCE SE_ERR_FNF = 2;
constexpr HINSTANCE SE_ERR_ACCESSDENIED = 5;
constexpr HINSTANCE SE_ERR_NOASSOC = 31;
constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

// Starts file (a Windows path) with parameters. owner, directory and
// showCommand are not used: the program starts in the root folder and
// shows itself. verb must be "open" or null; any other gives
// SE_ERR_NOASSOC. Above 32 when started; SE_ERR_FNF for a missing file,
// SE_ERR_ACCESSDENIED for an untrusted one or one that cannot run, each with
// the last error.
HINSTANCE ShellExecuteW(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                        const wchar_t* directory, int showCommand);
