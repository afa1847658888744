/*
 * Supplies view defaults for folders at the file level and declines every other message with
 * E_NOTIMPL.
 */
#include "shell/core/namespace_view_callback.h"

CNamespaceFolderViewCallback::CNamespaceFolderViewCallback(CNamespaceFolder* folder) : folder(folder)
{
    // Paired with the Release in the destructor: each message asks the folder for its level, so it
    // must outlive the callback.
    folder->AddRef();
}

CNamespaceFolderViewCallback::~CNamespaceFolderViewCallback()
{
    folder->Release();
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
