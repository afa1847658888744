// The resources of a module file: a resource container file of its own (the
// branding module), or the container in the ".rsrc" section of a 64-bit
// little-endian ELF program or shared object, put there by the resource
// compiler's generated source. Used by the module loader and the version
// reader. Thread-safe.
#pragma once

#include "platform/resources/resource_container.h"

#include <string>

// Reads and parses the container of the open file. Fails with
// ERROR_BAD_EXE_FORMAT for a file that is neither form (or a malformed one)
// and ERROR_RESOURCE_DATA_NOT_FOUND for an ELF file without the section.
bool ReadModuleContainer(int descriptor, ResourceContainerReader& reader);

// Opens a regular file for reading, without blocking on special files; -1
// with the last error set (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED ...).
int OpenModuleFile(const std::string& posixPath);
