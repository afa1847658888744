#include "shell/module/shell_ext.h"

#include "runtime/branding/branding_image_ids.h"
#include "runtime/branding/branding_library.h"
#include "shell/module/shell_module.h"

#include <algorithm>

namespace {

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
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IShellIconOverlayIdentifier)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IShellIconOverlayIdentifier*>(this);
    AddRef();
    return S_OK;
}

ULONG CShellExt::AddRef()
{
    return ++references;
}

ULONG CShellExt::Release()
{
    const ULONG left = --references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CShellExt::IsMemberOf(const wchar_t* path, DWORD)
{
    return IsOverlayMember(overlayKind, path ? wxString(path) : wxString()) ? S_OK : S_FALSE;
}

HRESULT CShellExt::GetOverlayInfo(wchar_t* iconFile, int size, int* index, DWORD* flags)
{
    if (overlayIconFile.empty()) {
        const std::wstring module = GetOwnModulePath().ToStdWstring();
        overlayIconFile = module.substr(0, module.find_last_of(L'\\')) + L"\\oem.dll";
    }
    if (!iconFile || size <= 0)
        return E_INVALIDARG;
    if (!index || !flags)
        return E_POINTER;
    const std::size_t copied = std::min(overlayIconFile.size(), std::size_t(size - 1));
    std::copy_n(overlayIconFile.data(), copied, iconFile);
    iconFile[copied] = L'\0';
    if (copied < overlayIconFile.size())
        return STRSAFE_E_INSUFFICIENT_BUFFER;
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
