/*
 * Hands out COM objects through class factories: CreateInstance makes an object, queries it for
 * the wanted interface and then gives up its own reference, so the caller's is the one left. The
 * base class does the counting and the interface lookup, and a derived factory adds what it
 * builds. A new factory counts 0 references, so its maker calls AddRef before querying it.
 */
#include "shell/module/class_factory.h"

#include "shell/core/namespace_folder.h"
#include "shell/core/thread_manifests.h"
#include "shell/module/shell_ext.h"
#include "shell/module/shell_module.h"

CClassFactory::CClassFactory()
{
    AddShellModuleReference();
}

CClassFactory::~CClassFactory()
{
    ReleaseShellModuleReference();
}

HRESULT CClassFactory::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG CClassFactory::AddRef()
{
    return ++references;
}

ULONG CClassFactory::Release()
{
    const ULONG left = --references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CClassFactory::LockServer(BOOL)
{
    return S_OK;
}

HRESULT CShellExtClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* extension = new CShellExt(static_cast<OverlayKind>(overlayKind));
    // The count starts at 0: this makes it 1, a successful query 2, and Release leaves the
    // caller's 1. After a failed query Release reaches 0 and deletes the object.
    extension->AddRef();
    const HRESULT result = extension->QueryInterface(riid, object);
    extension->Release();
    return result;
}

HRESULT CShellNamespaceExtClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    SqliteManifest* manifest = GetThreadManifest();
    CNamespaceFolder* folder = CNamespaceFolder::CreateRoot(manifest);
    if (manifest)
        manifest->Release();
    const HRESULT result = folder->QueryInterface(riid, object);
    folder->Release();
    return result;
}
