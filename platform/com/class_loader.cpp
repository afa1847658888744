/*
 * Creates COM objects from in-process servers found through the registry. CoCreateInstance asks
 * CoGetClassObject for the class factory; that looks up the server's path, loads the module or
 * reuses a loaded one, and calls its DllGetClassObject. Loaded servers stay in one process-wide
 * list under one lock until CoFreeUnusedLibraries finds them willing to go.
 */
#include "platform/com/class_loader.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/registry/reg_key.h"
#include "platform/resources/resource_module.h"

#include <mutex>
#include <vector>

namespace {

struct LoadedServer {
    std::string posixPath; // the file, wherever the drive map put it
    HMODULE module;
    // Never null in the list, unlike canUnloadNow. Both point into the module and are valid only
    // until FreeLibrary.
    DllGetClassObjectFunction getClassObject;
    DllCanUnloadNowFunction canUnloadNow;
};

// Recursive because server code runs while it is held and may call back into these functions on
// the same thread.
std::recursive_mutex& ServerLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::vector<LoadedServer>& Servers()
{
    static std::vector<LoadedServer> servers;
    return servers;
}

std::string PosixPathOf(const std::wstring& path)
{
    std::string posixPath;
    return ToPosixPath(path, posixPath) ? posixPath : std::string();
}

// REQUIRES: ServerLock() held.
LoadedServer* FindOrLoadServer(const std::wstring& path, HRESULT& result)
{
    const std::string posixPath = PosixPathOf(path);
    for (LoadedServer& server : Servers()) {
        // An empty path means the mapping failed, so two such servers must not be taken for the
        // same one.
        if (!posixPath.empty() && server.posixPath == posixPath)
            return &server;
    }
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, 0);
    if (!module) {
        result = CO_E_DLLNOTFOUND;
        return nullptr;
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(GetProcAddress(module, "DllCanUnloadNow"));
    if (!getClassObject) {
        // Not yet in the list, so nothing else would release the module.
        FreeLibrary(module);
        result = CO_E_ERRORINDLL;
        return nullptr;
    }
    Servers().push_back({posixPath, module, getClassObject, canUnloadNow});
    return &Servers().back();
}

} // namespace

bool QueryClassesRootValue(const wxString& keyPath, const wxString& valueName, wxString& value, bool raw)
{
    // The user's registration is tried first and wins over the machine's.
    for (const auto root : {wxRegKey::HKCU, wxRegKey::HKLM}) {
        wxRegKey key(root, "Software\\Classes\\" + keyPath);
        if (key.Exists() && key.HasValue(valueName) && key.QueryValue(valueName, value, raw))
            return true;
    }
    return false;
}

std::wstring GetInProcServerPath(REFCLSID clsid)
{
    wxString path;
    if (!QueryClassesRootValue("CLSID\\" + GuidToBracedString(clsid) + "\\InProcServer32", "", path))
        return {};
    return path.ToStdWstring();
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Other bits may be set as well, but without this one no server is looked up.
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    const std::wstring path = GetInProcServerPath(clsid);
    if (path.empty())
        return REGDB_E_CLASSNOTREG;

    std::lock_guard<std::recursive_mutex> guard(ServerLock());
    HRESULT result = S_OK;
    LoadedServer* server = FindOrLoadServer(path, result);
    if (!server)
        return result;
    try {
        // Still under the lock, so CoFreeUnusedLibraries on another thread cannot unload the
        // module during the call.
        result = server->getClassObject(clsid, riid, object);
    } catch (...) {
        *object = nullptr;
        result = E_FAIL;
    }
    return result;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    IClassFactory* factory = nullptr;
    HRESULT result = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result))
        return result;
    try {
        // Runs without the server lock, which CoGetClassObject released on return.
        result = factory->CreateInstance(nullptr, riid, object);
        factory->Release();
    } catch (...) {
        *object = nullptr;
        result = E_FAIL;
    }
    return result;
}

// Unloads each server whose DllCanUnloadNow answers S_OK. One that lacks the function, throws or
// answers otherwise stays loaded.
void CoFreeUnusedLibraries()
{
    std::lock_guard<std::recursive_mutex> guard(ServerLock());
    auto& servers = Servers();
    for (auto server = servers.begin(); server != servers.end();) {
        HRESULT canUnload = S_FALSE;
        try {
            canUnload = server->canUnloadNow ? server->canUnloadNow() : S_FALSE;
        } catch (...) {
            canUnload = S_FALSE;
        }
        if (canUnload == S_OK) {
            FreeLibrary(server->module);
            // Erasing yields the next entry, so the iterator advances only in the other branch.
            server = servers.erase(server);
        } else {
            ++server;
        }
    }
}

// Compares mapped paths, so different spellings that map to the same file match; it never loads
// anything.
bool IsServerLoaded(const std::wstring& modulePath)
{
    const std::string posixPath = PosixPathOf(modulePath);
    std::lock_guard<std::recursive_mutex> guard(ServerLock());
    for (const LoadedServer& server : Servers()) {
        if (!posixPath.empty() && server.posixPath == posixPath)
            return true;
    }
    return false;
}
