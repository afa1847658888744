// Resource modules: loading module files, finding their resources and their
// texts, and reading a file's version resource without loading it.
//
// On Windows the branding module is a resource-only DLL loaded as a data
// file, and every module carries a version resource. Here a module carries a
// resource container (resource_container.h): the branding module is a
// container file, programs and shared objects hold one in their ELF section
// ".rsrc". Used by the branding library and by every caller that asks for a
// module's version.
//
// Paths are Windows-form; errors go to SetLastError. Thread-safety: every
// call is safe from any thread; a module must not be freed while another
// thread still uses it or a text or resource pointer into it.
#pragma once

#include "platform/base/win_types.h"
#include "platform/resources/resource_container.h"
#include "platform/resources/version_resource.h"

using HMODULE = KernelObject*;

constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;

// Loads a module file. With LOAD_LIBRARY_AS_DATAFILE: a resource container or
// an ELF file carrying one in its ".rsrc" section; nothing runs. Without: a
// shared object loaded for its code (dlopen). Either way the file must be
// trusted (platform/modules/trusted_module.h), else ERROR_ACCESS_DENIED.
// reserved must be null and no other flag is known (ERROR_INVALID_PARAMETER).
HMODULE LoadLibraryExW(const wchar_t* path, HANDLE reserved, DWORD flags);
// Refuses handles the platform owns (GetModuleHandleFromAddress).
BOOL FreeLibrary(HMODULE module);
// Code modules only; ERROR_PROC_NOT_FOUND for an unknown name.
void* GetProcAddress(HMODULE module, const char* name);

// Raw bytes of resource (type, id) of a data-file module; false
// (ERROR_RESOURCE_TYPE_NOT_FOUND / ERROR_RESOURCE_NAME_NOT_FOUND) when absent.
// The bytes stay valid while the module is loaded.
bool FindResourceBytes(HMODULE module, unsigned type, unsigned id, const void** data, DWORD* size);

// String-table text id as a read-only, null-terminated wide text inside the
// loaded module (converted once at load, no copy per call). Returns its
// length; 0 and *text = nullptr when absent or empty.
int LoadStringW(HMODULE module, unsigned id, const wchar_t** text);

// The version resource (RT_VERSION, id 1) of a module file, read without
// loading it and without the trust check. The size is 0 when the file has
// none; *handle is set to 0 and ignored. GetFileVersionInfoW copies at most
// size bytes, as on Windows.
DWORD GetFileVersionInfoSizeW(const wchar_t* path, DWORD* handle);
BOOL GetFileVersionInfoW(const wchar_t* path, DWORD handle, DWORD size, void* data);
