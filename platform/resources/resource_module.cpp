#include "platform/resources/resource_module.h"

#include "platform/drives/drive_map.h"
#include "platform/modules/module_object.h"
#include "platform/modules/trusted_module.h"
#include "platform/resources/module_file.h"
#include "platform/resources/utf16_text.h"

#include <dlfcn.h>
#include <memory>
#include <unistd.h>
#include <unordered_map>

namespace {

class DataFileModule : public ModuleObject {
public:
    explicit DataFileModule(std::string posixPath) : ModuleObject(std::move(posixPath), false) {}

    bool Load(int descriptor)
    {
        if (!ReadModuleContainer(descriptor, resources))
            return false;
        for (const ResourceEntry& entry : resources.Entries()) {
            if (entry.type == RT_STRING)
                strings.emplace(entry.id, DecodeUtf16(resources.Data(entry), entry.size));
        }
        return true;
    }

    ResourceContainerReader resources;
    std::unordered_map<std::uint32_t, std::wstring> strings;
};

class CodeModule : public ModuleObject {
public:
    CodeModule(std::string posixPath, void* library) : ModuleObject(std::move(posixPath), false), library(library) {}
    ~CodeModule() override { dlclose(library); }

    void* const library;
};

template <typename Module>
Module* As(HMODULE handle, DWORD errorWhenOtherKind)
{
    ModuleObject* module = AsModule(handle);
    if (!module)
        return nullptr;
    auto* result = dynamic_cast<Module*>(module);
    if (!result)
        SetLastError(errorWhenOtherKind);
    return result;
}

} // namespace

HMODULE LoadLibraryExW(const wchar_t* path, HANDLE reserved, DWORD flags)
{
    if (!path || reserved || (flags & ~LOAD_LIBRARY_AS_DATAFILE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string posixPath;
    if (!ToPosixPath(path, posixPath))
        return nullptr;
    std::string canonicalPath;
    const int descriptor = OpenTrustedModuleFile(posixPath, canonicalPath);
    if (descriptor < 0)
        return nullptr;

    if (flags & LOAD_LIBRARY_AS_DATAFILE) {
        auto module = std::make_unique<DataFileModule>(canonicalPath);
        const bool loaded = module->Load(descriptor);
        close(descriptor);
        return loaded ? module.release() : nullptr;
    }
    close(descriptor);
    void* library = dlopen(canonicalPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    return new CodeModule(canonicalPath, library);
}

BOOL FreeLibrary(HMODULE handle)
{
    ModuleObject* module = AsModule(handle);
    if (!module)
        return FALSE;
    if (module->ownedByPlatform) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete module;
    return TRUE;
}

void* GetProcAddress(HMODULE handle, const char* name)
{
    CodeModule* module = As<CodeModule>(handle, ERROR_INVALID_HANDLE);
    if (!module)
        return nullptr;
    void* address = name ? dlsym(module->library, name) : nullptr;
    if (!address)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return address;
}

bool FindResourceBytes(HMODULE handle, unsigned type, unsigned id, const void** data, DWORD* size)
{
    if (!data || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *data = nullptr;
    *size = 0;
    DataFileModule* module = As<DataFileModule>(handle, ERROR_RESOURCE_DATA_NOT_FOUND);
    if (!module)
        return false;
    const ResourceEntry* entry = module->resources.Find(type, id);
    if (!entry)
        return false;
    *data = module->resources.Data(*entry);
    *size = entry->size;
    return true;
}

int LoadStringW(HMODULE handle, unsigned id, const wchar_t** text)
{
    if (!text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *text = nullptr;
    DataFileModule* module = As<DataFileModule>(handle, ERROR_RESOURCE_DATA_NOT_FOUND);
    if (!module)
        return 0;
    const auto found = module->strings.find(id);
    if (found == module->strings.end()) {
        module->resources.Find(RT_STRING, id); // sets the type or name error
        return 0;
    }
    if (found->second.empty())
        return 0;
    *text = found->second.c_str();
    return static_cast<int>(found->second.size());
}
