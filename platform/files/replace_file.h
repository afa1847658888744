// ReplaceFileW: one file put in place of another in a single step.
//
// The replacement takes over the replaced file's owner, group and
// permissions (its identity, as on Windows), is flushed, and is renamed
// over the replaced file; the folder is flushed after. A reader sees the
// old file or the whole new one, never a file cut short. The system-state
// restore writes live files this way.
//
// Both must be regular files in one folder's file system; neither is
// followed when it is a symbolic link (ERROR_CANT_RESOLVE_FILENAME). No
// backup file and no flags are supported (ERROR_INVALID_PARAMETER).
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

BOOL ReplaceFileW(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup, DWORD flags,
                  void* exclude, void* reserved);
