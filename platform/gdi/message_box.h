// Message boxes of modules and programs without a toolkit of their own: the
// window backend shows them (the desktop programs through their prompter).
//
// Thread-safety: on the GUI thread, as the backend's windows.
#pragma once

#include "platform/base/win_types.h"

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The button chosen (IDOK, IDYES, ...); 0 with ERROR_NOT_SUPPORTED when no
// backend shows boxes.
int MessageBoxW(void* parent, const wchar_t* text, const wchar_t* caption, unsigned type);
