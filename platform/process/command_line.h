// The command line of the running process, as its arguments: what
// CommandLineToArgvW(GetCommandLineW()) gives on Windows, read from the
// kernel's record of the process (so a library reads its host's command
// line without being handed it). The arguments are UTF-8 texts; a byte
// that is not UTF-8 becomes U+FFFD.
//
// Thread-safety: safe from any thread.
#pragma once

#include <string>
#include <vector>

// argv[0] (the program) first; empty when the record cannot be read.
std::vector<std::wstring> GetProcessArguments();
