// What every COM object of the extension holds while it lives: one
// reference on the module reference object, whose first reference starts
// the active phase and whose last ends it (shell/module/shell_module.cpp
// defines them; a test program that links the core alone defines its own).
#pragma once

#include <string>

class BroadcastQueue;

void AddShellModuleReference();
void ReleaseShellModuleReference();

// The host's program name as the host filter keeps it ("conf.exe"); written
// once at attach.
extern std::wstring HostProgramName;

// The queue of the active phase's pipe thread; null when it has none.
BroadcastQueue* GetShellPipeQueue();
