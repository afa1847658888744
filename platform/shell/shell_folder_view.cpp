/*
 * Makes a view object that ties a folder to an optional callback and reports the default view mode
 * and sort order. SHCreateShellFolderView checks the request, and the view then holds a reference
 * on both objects until it is destroyed. Each default is asked of the callback and falls back to a
 * fixed value.
 */
#include "platform/shell/shell.h"

#include "platform/com/com_object.h"

namespace {

class ShellFolderView : public ComObject<IShellView, IID_IShellView> {
public:
    ShellFolderView(IShellFolder* folder, IShellFolderViewCB* callback) : folder(folder), callback(callback)
    {
        folder->AddRef();
        if (callback)
            callback->AddRef();
    }
    virtual ~ShellFolderView()
    {
        if (callback)
            callback->Release();
        folder->Release();
    }

    HRESULT GetFolder(IShellFolder** result) override
    {
        if (!result)
            return E_POINTER;
        folder->AddRef();
        *result = folder;
        return S_OK;
    }

    HRESULT GetViewMode(int* mode) override
    {
        if (!mode)
            return E_POINTER;
        *mode = 0;
        // The callback may have written to mode before declining, so the fallback is set again.
        // S_FALSE tells the caller that the value is only the fallback.
        if (!callback || callback->MessageSFVCB(SFVM_DEFVIEWMODE, 0, reinterpret_cast<LPARAM>(mode)) != S_OK) {
            *mode = 0;
            return S_FALSE;
        }
        return S_OK;
    }

    HRESULT GetSortDefaults(int* column, int* direction) override
    {
        if (!column || !direction)
            return E_POINTER;
        *column = 0;
        *direction = 1;
        // Both parameters carry pointers that the callback writes through: the direction in
        // WPARAM, the column in LPARAM.
        if (!callback || callback->MessageSFVCB(SFVM_GETSORTDEFAULTS, reinterpret_cast<WPARAM>(direction),
                                                reinterpret_cast<LPARAM>(column)) != S_OK) {
            *column = 0;
            *direction = 1;
            return S_FALSE;
        }
        return S_OK;
    }

private:
    IShellFolder* const folder;
    IShellFolderViewCB* const callback;
};

} // namespace

HRESULT SHCreateShellFolderView(const SFV_CREATE* create, IShellView** view)
{
    if (!view)
        return E_POINTER;
    *view = nullptr;
    // The constructor calls AddRef on the folder at once, so a null one is refused here; a null
    // callback is allowed.
    if (!create || create->cbSize != sizeof(SFV_CREATE) || !create->pshf)
        return E_INVALIDARG;
    *view = new ShellFolderView(create->pshf, create->psfvcb);
    return S_OK;
}
