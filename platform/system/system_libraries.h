// The system libraries whose functions callers bind by name at run time
// (LoadLibraryW and GetProcAddress on Windows), so that one program runs
// on systems that lack some of them.
//
// Here a system library is not a file but the list of the stand-ins'
// functions that it exports. A function that Linux has no counterpart for
// is not exported, and a library none of whose functions has one is
// missing, so that its callers take the path they take on a Windows that
// lacks it. Exported: "kernel32.dll" with GetVolumePathNamesForVolumeNameW
// (volumes/volumes.h) and GetNativeSystemInfo (system/system_info.h); "shlwapi.dll" with
// StrCmpLogicalW (system/logical_compare.h).
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/resources/resource_module.h"

using FARPROC = void (*)();

// A library by its file name, any case ("kernel32.dll"). The handle belongs
// to the platform and stays valid for the life of the process; null with
// ERROR_MOD_NOT_FOUND for a library the platform does not provide.
HMODULE LoadSystemLibraryW(const wchar_t* name);

// An exported function by its exact name; null with ERROR_PROC_NOT_FOUND
// (ERROR_INVALID_HANDLE for a handle of no system library).
FARPROC GetSystemProcAddress(HMODULE library, const char* name);
