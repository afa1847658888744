// The extension's class factories: one per class id. Each holds a reference
// on the module reference object for its life; LockServer pins nothing.
// The namespace factory makes the root folder on the calling thread's
// manifest; the context-menu and overlay factories make CShellExt objects.
#pragma once

#include "platform/com/com.h"

#include <atomic>

class CClassFactory : public IClassFactory {
public:
    CClassFactory();
    virtual ~CClassFactory();

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT LockServer(BOOL lock) override;

private:
    std::atomic<ULONG> references{0};
};

class CShellExtClassFactory : public CClassFactory {
public:
    explicit CShellExtClassFactory(int overlayKind) : overlayKind(overlayKind) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;

private:
    const int overlayKind;
};

class CShellNamespaceExtClassFactory : public CClassFactory {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
};
