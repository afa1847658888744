/*
 * Decides at load what the module may do in its process, then runs the active phase by a count of
 * references. DllMain sets the host mode, which DllGetClassObject and the phase functions test.
 * Factories and CShellExt objects take a reference when made and give it back when destroyed; the
 * first starts the phase and the last ends it. DllCanUnloadNow answers from the same count and
 * from the state of the pipe thread.
 */
#include "shell/module/shell_module.h"

#include "platform/files/files.h"
#include "platform/modules/module_path.h"
#include "platform/resources/module_entry.h"
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"
#include "shell/module/class_factory.h"
#include "shell/module/host_filter.h"
#include "platform/threads/thread_slots.h"
#include "shell/core/menu_icon_bitmap.h"
#include "shell/core/shell_store_copy.h"
#include "shell/core/thread_manifests.h"
#include "shell/module/shell_pipe_client.h"

// Keeps an entry point visible to the loader even where the build hides symbols by default.
#define SHELL_EXPORT extern "C" __attribute__((visibility("default")))

SHELL_EXPORT BOOL DllMain(HMODULE, DWORD reason, void*);

int ShellHostMode = ShellHostRefused;
std::wstring HostProgramName;

namespace {

// The module reference object's count; the object exists while it is above
// 0.
long staticReferences GUARDED_BY(ShellModuleLock()) = 0;

std::wstring ProgramPath()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off and counts as a failure. The empty path
    // becomes the host name ".exe", which has no row in the host table, so the load is refused.
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

void StartActivePhase() REQUIRES(ShellModuleLock())
{
    if (ShellHostMode != ShellHostFull)
        return;
    AllocateThreadManifestSlot();
    StartShellPipeClient();
}

void EndActivePhase() REQUIRES(ShellModuleLock())
{
    if (ShellHostMode != ShellHostFull)
        return;
    // The result is not needed here: a thread that outlives the wait is found again through
    // ShellPipeThreadStuck.
    StopShellPipeClient();
    ReleaseAllThreadManifests();
    ClearMenuIconBitmaps();
    StopShellConfigurationStoreWatcher();
}

// Passes a thread's end on as DLL_THREAD_DETACH, so that both ways in share one release of the
// thread's manifest.
void OnThreadEnd()
{
    DllMain(nullptr, DLL_THREAD_DETACH, nullptr);
}

} // namespace

Mutex& ShellModuleLock()
{
    // Built on first use, so the lock is ready even for a caller that runs during static
    // initialization.
    static Mutex lock;
    return lock;
}

void AddShellModuleReference()
{
    // Held while the phase starts, so a second thread taking a reference waits until the setup is
    // done.
    MutexLock lock(ShellModuleLock());
    if (staticReferences++ == 0)
        StartActivePhase();
}

void ReleaseShellModuleReference()
{
    MutexLock lock(ShellModuleLock());
    if (--staticReferences == 0)
        EndActivePhase();
}

bool ShellModuleReferenced()
{
    MutexLock lock(ShellModuleLock());
    return staticReferences > 0;
}

BOOL AttachShellExtension(const std::wstring& hostName)
{
    if (ShellHostMode == ShellHostMinimal)
        return TRUE;
    LoadBrandingLibrary();
    if (!GetBrandingLibrary()) {
        // Besides failing the load, this makes later calls see a refused host.
        ShellHostMode = ShellHostRefused;
        return FALSE;
    }
    InitBrandingInfo();
    LoadShellClassIds();
    // The toolkit's log target is the host's here (one shared toolkit
    // library): the module writes its lines through the host's log.
    if (ShellHostMode == ShellHostFull) {
        LogMessage("Attaching to %s", hostName);
        SetThreadEndRoutine(OnThreadEnd);
    }
    return TRUE;
}

BOOL DetachShellExtension()
{
    if (ShellHostMode < ShellHostRegistrationOnly)
        return TRUE;
    // The routine lies in this module's code, so it must be unset before that code is unloaded.
    SetThreadEndRoutine(nullptr);
    UnloadBrandingLibrary();
    return TRUE;
}

// The handle is the loader's; the module finds its own file by address,
// through its own copy of the platform.
SHELL_EXPORT BOOL DllMain(HMODULE, DWORD reason, void*)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        const ShellHost host = ClassifyShellHost(ProgramPath(), GetOwnModulePath().ToStdWstring());
        HostProgramName = host.name;
        ShellHostMode = host.mode;
        return ShellHostMode == ShellHostRefused ? FALSE : AttachShellExtension(host.name);
    }
    case DLL_PROCESS_DETACH:
        return DetachShellExtension();
    case DLL_THREAD_DETACH:
        if (ShellHostMode == ShellHostFull)
            ReleaseThreadManifest();
        return TRUE;
    default:
        return TRUE;
    }
}

SHELL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Of the defined modes only full (4) passes; a registration-only host (2) gets no classes.
    if (ShellHostMode < 3)
        return CLASS_E_CLASSNOTAVAILABLE;

    // The phase's reference while the factory is made: an unknown class
    // still starts and ends a whole phase.
    AddShellModuleReference();
    CClassFactory* factory = nullptr;
    if (IsEqualGUID(clsid, ShellExtClsid))
        factory = new CShellExtClassFactory(0);
    else if (IsEqualGUID(clsid, OverlayClsid2))
        factory = new CShellExtClassFactory(1);
    else if (IsEqualGUID(clsid, OverlayClsid3))
        factory = new CShellExtClassFactory(2);
    else if (IsEqualGUID(clsid, NamespaceFolderClsid))
        factory = new CShellNamespaceExtClassFactory;
    HRESULT result = CLASS_E_CLASSNOTAVAILABLE;
    if (factory && !IsEqualGUID(clsid, CLSID{})) {
        // The new factory counts 0, so it is held during the query; if the query fails, Release
        // deletes it.
        factory->AddRef();
        result = factory->QueryInterface(riid, object);
        factory->Release();
    } else {
        delete factory;
    }
    // For a first call that hands out a factory the count goes 1, 2, 1, and the phase lives on
    // with the factory. Without one it falls back to 0 and the phase ends here.
    ReleaseShellModuleReference();
    return result;
}

SHELL_EXPORT HRESULT DllCanUnloadNow()
{
    // A stuck thread may still be running this module's code after the last object is gone, so the
    // count alone cannot permit unloading.
    if (ShellPipeThreadStuck())
        return S_FALSE;
    return ShellModuleReferenced() ? S_FALSE : S_OK;
}
