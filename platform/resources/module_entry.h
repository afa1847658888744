// The entry point of a code module: LoadLibraryExW calls a module's exported
// DllMain with DLL_PROCESS_ATTACH after the first load of its file and fails
// the load with ERROR_DLL_INIT_FAILED when it answers FALSE; the last
// FreeLibrary of the file calls it with DLL_PROCESS_DETACH before the file
// is unloaded. Further loads of a loaded file only count.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;

using DllMainFunction = BOOL (*)(KernelObject* module, DWORD reason, void* reserved);
