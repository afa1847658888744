/*
 * Plays two roles in one COM object: menu calls pass on to menuItem, while overlay calls are
 * answered from the kind fixed at construction. The interfaces share one reference count, and the
 * Release that brings it to 0 deletes the object, whose destructor gives back the module
 * reference.
 */
#include "shell/module/shell_ext.h"

#include "runtime/branding/branding_image_ids.h"
#include "runtime/branding/branding_library.h"
#include "shell/module/shell_module.h"


namespace {

// The shell ranks overlays from 0, the highest, to 100, the lowest.
constexpr int OverlayPriority = 99;

unsigned OverlayIconId(OverlayKind kind)
{
    return RedirectBrandingImageId(kind == OverlayKind::BackedUp ? 2027 : kind == OverlayKind::Changed ? 2026 : 2025);
}

} // namespace

CShellExt::CShellExt(OverlayKind kind) : overlayKind(kind)
{
    AddShellModuleReference();
}

CShellExt::~CShellExt()
{
    ReleaseShellModuleReference();
}

HRESULT CShellExt::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown is inherited three times; answering with the IShellExtInit one each time keeps the
    // object's COM identity a single pointer.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IShellExtInit))
        *object = static_cast<IShellExtInit*>(this);
    else if (IsEqualGUID(riid, IID_IContextMenu))
        *object = static_cast<IContextMenu*>(this);
    else if (IsEqualGUID(riid, IID_IShellIconOverlayIdentifier))
        *object = static_cast<IShellIconOverlayIdentifier*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CShellExt::AddRef()
{
    return ++references;
}

ULONG CShellExt::Release()
{
    // Kept in a local because the member is gone once the object is deleted.
    const ULONG left = --references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CShellExt::Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HANDLE)
{
    return menuItem.Initialize(folder, data);
}

HRESULT CShellExt::QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT, UINT flags)
{
    return menuItem.QueryContextMenu(menu, index, firstId, flags);
}

HRESULT CShellExt::InvokeCommand(CMINVOKECOMMANDINFO* info)
{
    return info ? menuItem.InvokeCommand(info) : E_INVALIDARG;
}

HRESULT CShellExt::GetCommandString(std::uintptr_t command, UINT flags, UINT*, char* buffer, UINT size)
{
    return menuItem.GetCommandString(command, flags, buffer, size);
}

HRESULT CShellExt::IsMemberOf(const wchar_t* path, DWORD)
{
    // S_FALSE is the plain answer that the path does not carry this overlay, not an error. A null
    // path is judged as an empty one.
    return IsOverlayMember(overlayKind, path ? wxString(path) : wxString()) ? S_OK : S_FALSE;
}

// A negative index tells the shell that the number is a resource id and not a position in the
// file: icon 2025 goes out as -2025.
HRESULT CShellExt::GetOverlayInfo(wchar_t* iconFile, int size, int* index, DWORD* flags)
{
    if (overlayIconFile.empty()) {
        const std::wstring module = GetOwnModulePath().ToStdWstring();
        overlayIconFile = module.substr(0, module.find_last_of(L'\\')) + L"\\oem.dll";
    }
    if (!index || !flags)
        return E_POINTER;
    // A path that does not fit the caller's buffer ends the call here, before flags and index are
    // written.
    const HRESULT copied = StringCchCopy(iconFile, std::size_t(size), std::wstring_view(overlayIconFile));
    if (copied != S_OK)
        return copied;
    *flags = ISIOI_ICONFILE | ISIOI_ICONINDEX;
    *index = -int(OverlayIconId(overlayKind));
    return S_OK;
}

HRESULT CShellExt::GetPriority(int* priority)
{
    if (!priority)
        return E_POINTER;
    *priority = OverlayPriority;
    return S_OK;
}
