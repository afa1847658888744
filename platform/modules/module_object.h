// What a module handle (HMODULE) holds: the module's file and who owns the
// handle. The loader in platform/resources/ derives data-file and code
// modules from it; module_path.cpp makes the platform-owned handles of the
// main program and its shared objects. Internal to platform/.
#pragma once

#include "platform/base/last_error.h"
#include "platform/resources/resource_module.h"

#include <string>
#include <utility>

class ModuleObject : public KernelObject {
public:
    ModuleObject(std::string posixPath, bool ownedByPlatform)
        : posixPath(std::move(posixPath)), ownedByPlatform(ownedByPlatform)
    {
    }
    const std::string posixPath; // canonical
    // Handles of modules the process did not load through LoadLibraryExW;
    // they live as long as the process and FreeLibrary refuses them.
    const bool ownedByPlatform;
};

// The module behind a handle; null with ERROR_INVALID_HANDLE when it is none.
inline ModuleObject* AsModule(HMODULE module)
{
    auto* object = module ? dynamic_cast<ModuleObject*>(module) : nullptr;
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}
