// Paths as a user sees and types them: the Linux form. The engine keeps
// Windows-form paths; windows that show a path, or take one typed, go
// through these two calls so that the drive map translates both ways.
//
// Thread-safety: as the drive map: safe from any thread.
#pragma once

#include <string>

// The POSIX path of an absolute Windows-form path (a drive or a share);
// any other text, or a path no mapping covers, is returned unchanged.
std::wstring ToDisplayPath(const std::wstring& windowsPath);

// A typed path in the engine's form: a POSIX path (starting with "/")
// through the drive map, anything else as typed. False, with the last
// error set, for a POSIX path that no mapping covers.
bool FromDisplayPath(const std::wstring& typed, std::wstring& windowsPath);
