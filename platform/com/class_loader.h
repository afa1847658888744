// The loader of in-process servers: a class id is found under
// HKCR\CLSID\{clsid}\InProcServer32, whose default value names the module
// (a Windows-form path). HKCR is HKCU\Software\Classes over
// HKLM\Software\Classes: a user's registration hides the machine's. The
// module is loaded through LoadLibraryExW, so an untrusted file never runs,
// and stays loaded until CoFreeUnusedLibraries finds its DllCanUnloadNow
// answering S_OK.
//
// A call into a module that throws counts as failed (E_FAIL): a fault of an
// extension never unwinds through the caller.
//
// Thread-safety: every call is safe from any thread; one lock covers the
// table of loaded servers and the calls into them, and may be taken again by
// a server that loads another class on the same thread.
#pragma once

#include "platform/com/com.h"

#include <wx/string.h>

using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();

// A value of HKCR: the user's classes first, then the machine's. False when
// neither has it. raw: environment references stay as they are.
bool QueryClassesRootValue(const wxString& keyPath, const wxString& valueName, wxString& value, bool raw = false);

// The module registered for a class; empty when none is.
std::wstring GetInProcServerPath(REFCLSID clsid);

// REGDB_E_CLASSNOTREG for a class that is not registered, CO_E_DLLNOTFOUND
// for a module that cannot be loaded (missing or untrusted),
// CO_E_ERRORINDLL for one without DllGetClassObject; else what the module's
// DllGetClassObject answers. Only CLSCTX_INPROC_SERVER is served.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid, void** object);
// The class's factory makes the object; CLASS_E_NOAGGREGATION with an outer
// object.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);

// Frees every loaded server whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Whether a server module of that path is loaded, for tests and the host
// program's report.
bool IsServerLoaded(const std::wstring& modulePath);
