// The machine's temporary folder, as the system environment's TEMP and TMP
// name it: the process's TEMP, else its TMP (a POSIX path taken through the
// drive map), else C:\tmp.
//
// Thread-safety: safe from any thread (reads the environment only).
#pragma once

#include <string>

std::wstring GetSystemTempFolder();
