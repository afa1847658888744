// Environment references in texts of the registry and of modules
// ("%SystemRoot%\system32\shell32.dll"), as Windows expands them: names in
// any case; SystemRoot and windir are the Windows folder, other names the
// process's environment variables. A reference to a name that is not set
// stays as it is.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>

// The expanded text with its terminating zero into destination when size
// (characters) is enough; returns the characters it needs, the zero
// included.
DWORD ExpandEnvironmentStringsW(const wchar_t* source, wchar_t* destination, DWORD size);
// The same as a text.
std::wstring ExpandEnvironmentText(const std::wstring& text);
