/*
 * Maps module handles and code addresses to files. GetModuleHandleFromAddress asks the dynamic
 * linker which object holds an address and hands out one lasting ModuleObject for it;
 * GetModuleFileNameW turns the path in such a handle, or that of the running program, into Windows
 * form.
 */
#include "platform/modules/module_path.h"

#include "platform/drives/drive_map.h"
#include "platform/modules/module_object.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace {

std::string MainProgramPath()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink neither terminates the text nor reports that it was cut, so a completely filled
    // buffer counts as a failure.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
        FailWithErrno();
        return {};
    }
    return std::string(buffer, static_cast<size_t>(length));
}

std::string Canonical(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    // A path that cannot be resolved is used as it was given.
    if (!resolved)
        return path;
    std::string result = resolved;
    free(resolved);
    return result;
}

} // namespace

DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size)
{
    std::string posixPath;
    if (!module) {
        posixPath = MainProgramPath();
        if (posixPath.empty())
            return 0;
    } else if (ModuleObject* object = AsModule(module)) {
        posixPath = object->posixPath;
    } else {
        return 0;
    }
    std::wstring windowsPath;
    if (!FromPosixPath(posixPath, windowsPath))
        return 0;
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Equal is too small as well, for lack of room for the null: a path of 10 characters with size
    // 10 yields 9 characters and the null, and returns 10.
    if (windowsPath.size() >= size) {
        windowsPath.copy(buffer, size - 1);
        buffer[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    windowsPath.copy(buffer, windowsPath.size());
    buffer[windowsPath.size()] = L'\0';
    return static_cast<DWORD>(windowsPath.size());
}

HMODULE GetModuleHandleFromAddress(const void* address)
{
    Dl_info info;
    link_map* map = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The main program's entry has an empty name.
    const std::string path = map->l_name && *map->l_name ? Canonical(map->l_name) : MainProgramPath();
    if (path.empty())
        return nullptr;

    // One handle per loaded object, kept for the life of the process; the
    // base address tells apart objects loaded again at another place.
    static std::mutex mutex;
    // Allocated and never deleted, so the map is not destroyed at exit while handles may still be
    // looked up.
    static auto* modules = new std::map<std::pair<ElfW(Addr), std::string>, ModuleObject*>;
    std::lock_guard lock(mutex);
    // The first lookup inserts a null pointer; the reference lets the new object be stored in that
    // same entry.
    ModuleObject*& module = (*modules)[{map->l_addr, path}];
    if (!module)
        module = new ModuleObject(path, true);
    return module;
}
