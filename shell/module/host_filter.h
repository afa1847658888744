// Which processes the extension serves, and how much: the host mode of the
// process is decided once, from the program's file name and the module's
// own.
//
// The host name is the program's file name (".exe" added where the file
// has no such ending, as Linux programs have none), lower-cased, with the
// product prefix cut from its front: the module's file name up to its
// first "shell" ("vantorshell.dll" gives "vantor"; a name without "shell"
// gives none). So vantorconf is "conf.exe".
//
// Thread-safety: pure functions.
#pragma once

#include <string>

enum ShellHostModes {
    ShellHostRefused = 0,          // the load fails
    ShellHostMinimal = 1,          // loads, does nothing
    ShellHostRegistrationOnly = 2, // registers and unregisters, no classes
    ShellHostFull = 4,             // everything
};

struct ShellHost {
    std::wstring name;
    int mode = ShellHostRefused;
};

// Both paths are Windows-form full paths.
ShellHost ClassifyShellHost(const std::wstring& programPath, const std::wstring& modulePath);
