#include "shell/core/namespace_view_callback.h"

CNamespaceFolderViewCallback::CNamespaceFolderViewCallback(CNamespaceFolder* folder) : folder(folder)
{
    folder->AddRef();
}

CNamespaceFolderViewCallback::~CNamespaceFolderViewCallback()
{
    folder->Release();
}

HRESULT CNamespaceFolderViewCallback::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IShellFolderViewCB)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IShellFolderViewCB*>(this);
    AddRef();
    return S_OK;
}

ULONG CNamespaceFolderViewCallback::AddRef()
{
    return ULONG(++references);
}

ULONG CNamespaceFolderViewCallback::Release()
{
    const std::int32_t left = --references;
    if (left == 0)
        delete this;
    return ULONG(left);
}

HRESULT CNamespaceFolderViewCallback::MessageSFVCB(unsigned message, WPARAM wParam, LPARAM lParam)
{
    if (folder->Level() != NamespaceLevelFile)
        return E_NOTIMPL;
    if (message == SFVM_DEFVIEWMODE && lParam) {
        *reinterpret_cast<int*>(lParam) = FVM_DETAILS;
        return S_OK;
    }
    if (message == SFVM_GETSORTDEFAULTS && wParam && lParam) {
        *reinterpret_cast<int*>(wParam) = -1;
        *reinterpret_cast<int*>(lParam) = 1;
        return S_OK;
    }
    return E_NOTIMPL;
}
