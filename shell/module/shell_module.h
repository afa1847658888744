// The extension module vantorshell.dll: its entry points, its host mode and
// class ids, and the active phase.
//
// The module is loaded by the file manager (vantorexplorer), the
// configuration utility and, to register it, the status program and the
// service. It exports only DllMain, DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer and DllUnregisterServer; its copies of the platform and
// the runtime (log, branding, settings) are its own and never bind to the
// host's. It links no toolkit.
//
// Active phase (host mode 4): from the first DllGetClassObject that finds
// no module reference object (CShellStaticRefs) to the release of the last
// object that holds it. The phase owns the extension's pipe thread.
//
// Thread-safety: ShellModuleLock guards the reference object and the
// phase; the host mode, host name and class ids are written once at attach.
#pragma once

#include "platform/com/com.h"
#include "shell/core/shell_class_ids.h"
#include "runtime/threads/mutex.h"
#include "shell/core/shell_module_references.h"

#include <string>

extern int ShellHostMode;

Mutex& ShellModuleLock();

// True while the reference object exists.
bool ShellModuleReferenced();

BOOL AttachShellExtension(const std::wstring& hostName);
BOOL DetachShellExtension();
