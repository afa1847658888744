// Folders that the stand-ins keep for themselves (the registry's hives, the
// data-protection keys): made on first use with a mode of their own.
//
// Thread-safety: safe from any thread and any process; two makers racing
// both succeed.
#pragma once

#include <string>
#include <sys/types.h>

// Makes folder (a POSIX path) with exactly mode, whatever the umask, when it
// is missing. An existing entry must be a folder (ERROR_DIRECTORY otherwise);
// its mode and owner are left as they are, for the caller to check.
// ERROR_PATH_NOT_FOUND when a folder above is missing.
bool EnsureFolder(const std::string& folder, mode_t mode);

// EnsureFolder for folder and every folder above it, each missing one made
// with mode 0755.
bool EnsureFolderTree(const std::string& folder);
