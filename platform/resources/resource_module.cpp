/*
 * Implements module handles of two kinds behind one base class. LoadLibraryExW either copies a
 * file's resource container into memory or loads the file as code; resource and string lookups
 * accept only the first kind, GetProcAddress only the second. Code loads of one canonical path get
 * separate handles but share a counted library through a table guarded by one lock. FreeLibrary
 * deletes the handle, and the last one for a library detaches and releases it.
 */
#include "platform/resources/resource_module.h"

#include "platform/drives/drive_map.h"
#include "platform/modules/descriptor_library.h"
#include "platform/modules/module_object.h"
#include "platform/modules/trusted_module.h"
#include "platform/resources/module_entry.h"
#include "platform/resources/module_file.h"
#include "platform/resources/utf16_text.h"

#include <dlfcn.h>
#include <memory>
#include <mutex>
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
        // Texts are decoded once here so that LoadStringW can hand out pointers that last until
        // the handle is freed. Parse has rejected repeated ids, so no text is dropped.
        for (const ResourceEntry& entry : resources.Entries()) {
            if (entry.type == RT_STRING)
                strings.emplace(entry.id, DecodeUtf16(resources.Data(entry), entry.size));
        }
        return true;
    }

    ResourceContainerReader resources;
    std::unordered_map<std::uint32_t, std::wstring> strings;
};

// Loads of one file share its library and its attach: the first calls
// DllMain(DLL_PROCESS_ATTACH), the last release DllMain(DLL_PROCESS_DETACH).
struct LoadedLibrary {
    DescriptorLibrary library;
    // Number of handles that share the library; the entry is erased when this reaches zero.
    unsigned loads;
};

std::mutex& LoadedLibraryLock()
{
    static std::mutex lock;
    return lock;
}

// Keyed by canonical path; hold LoadedLibraryLock for each access.
std::unordered_map<std::string, LoadedLibrary>& LoadedLibraries()
{
    static std::unordered_map<std::string, LoadedLibrary> libraries;
    return libraries;
}

class CodeModule : public ModuleObject {
public:
    CodeModule(std::string posixPath, const DescriptorLibrary& loaded, bool attached)
        : ModuleObject(std::move(posixPath), false), loaded(loaded), attached(attached)
    {
    }
    ~CodeModule() override
    {
        std::unique_lock<std::mutex> guard(LoadedLibraryLock());
        auto shared = LoadedLibraries().find(posixPath);
        // Other handles still use the library, so it is neither detached nor released yet. A
        // module missing from the table, such as one whose attach was refused, goes on to the
        // release below.
        if (shared != LoadedLibraries().end() && --shared->second.loads > 0)
            return;
        if (shared != LoadedLibraries().end())
            LoadedLibraries().erase(shared);
        guard.unlock();
        // The detach runs without the lock: a module may load others as it
        // ends.
        auto entry = reinterpret_cast<DllMainFunction>(dlsym(loaded.library, "DllMain"));
        if (attached && entry)
            entry(this, DLL_PROCESS_DETACH, nullptr);
        // Comes after the detach because DllMain's code must still be loaded while it runs.
        ReleaseDescriptorLibrary(loaded);
    }

    const DescriptorLibrary loaded;
    // False until DllMain accepts the attach or turns out to be absent; the destructor sends a
    // detach only when it is true.
    bool attached;
};

// descriptor: the checked file, which the module owns from then on.
HMODULE LoadCodeModule(const std::string& canonicalPath, int descriptor)
{
    {
        // The lock covers only the lookup: DllMain may itself call LoadLibraryExW, and one thread
        // must not lock a std::mutex twice.
        std::lock_guard<std::mutex> guard(LoadedLibraryLock());
        auto loaded = LoadedLibraries().find(canonicalPath);
        if (loaded != LoadedLibraries().end()) {
            // The library already loaded serves this handle too, so the new descriptor is not
            // needed.
            close(descriptor);
            ++loaded->second.loads;
            return new CodeModule(canonicalPath, loaded->second.library, true);
        }
    }
    DescriptorLibrary loaded;
    if (!LoadDescriptorLibrary(descriptor, loaded)) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    // DllMain receives the handle, so the module must exist before the attach. On a refusal the
    // unique_ptr deletes the module, and its destructor releases the library.
    auto module = std::make_unique<CodeModule>(canonicalPath, loaded, false);
    auto entry = reinterpret_cast<DllMainFunction>(dlsym(loaded.library, "DllMain"));
    if (entry && !entry(module.get(), DLL_PROCESS_ATTACH, nullptr)) {
        // A refused attach gets no detach.
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    module->attached = true;
    std::lock_guard<std::mutex> guard(LoadedLibraryLock());
    LoadedLibraries()[canonicalPath] = {loaded, 1};
    return module.release();
}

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
        // Everything needed is in memory by now; the code path instead hands the descriptor over.
        close(descriptor);
        return loaded ? module.release() : nullptr;
    }
    return LoadCodeModule(canonicalPath, descriptor);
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
    // Pointers into a data file's resources and texts end with its handle.
    delete module;
    return TRUE;
}

void* GetProcAddress(HMODULE handle, const char* name)
{
    CodeModule* module = As<CodeModule>(handle, ERROR_INVALID_HANDLE);
    if (!module)
        return nullptr;
    void* address = name ? dlsym(module->loaded.library, name) : nullptr;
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
    // strings holds each RT_STRING entry, so an id missing here also makes the Find below fail and
    // set the error.
    const auto found = module->strings.find(id);
    if (found == module->strings.end()) {
        module->resources.Find(RT_STRING, id); // sets the type or name error
        return 0;
    }
    // An empty text returns 0 with *text null, like a missing one.
    if (found->second.empty())
        return 0;
    *text = found->second.c_str();
    return static_cast<int>(found->second.size());
}
