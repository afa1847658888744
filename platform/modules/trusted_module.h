// Which module files the process may load. A module file may be loaded only
// when it and its folder are owned by a trusted owner (root, or the owner of
// a test root: platform/drives/trusted_owner.h), neither is writable by
// group or others, and no other user outside a folder's group may change a
// folder above them (trusted_file.h). Code from a user-writable folder never runs in the
// service, and no user can put texts into its branding.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include <string>

bool IsTrustedModuleFile(const std::string& posixPath);

// Opens a trusted module file for reading and gives its canonical path, which
// the loader uses from then on. -1 with ERROR_MOD_NOT_FOUND for a missing
// file, ERROR_ACCESS_DENIED for an untrusted one or one that is no regular
// file.
int OpenTrustedModuleFile(const std::string& posixPath, std::string& canonicalPath);
