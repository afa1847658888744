/*
 * Reads four class ids from branding resources into globals, each with its braced text form.
 */
#include "shell/core/shell_class_ids.h"

#include "platform/system/guid.h"
#include "runtime/branding/branding_library.h"

#include <cstring>

CLSID ShellExtClsid{};
CLSID OverlayClsid2{};
CLSID OverlayClsid3{};
CLSID NamespaceFolderClsid{};
std::wstring ShellExtClsidText;
std::wstring OverlayClsid2Text;
std::wstring OverlayClsid3Text;
std::wstring NamespaceFolderClsidText;

namespace {

constexpr unsigned ClassIdResourceType = 55;

void LoadClassId(unsigned id, CLSID& clsid, std::wstring& text)
{
    // Cleared first, so that a failed load leaves a zero id and an empty text rather than an
    // earlier value.
    clsid = CLSID{};
    text.clear();
    const void* data = nullptr;
    DWORD size = 0;
    if (!LoadBrandingResource(ClassIdResourceType, id, &data, &size) || size != sizeof(CLSID))
        return;
    // Copied bytewise after the size check, so the resource needs no particular alignment and is
    // never read past its end.
    std::memcpy(&clsid, data, sizeof clsid);
    text = L"{" + UuidToString(clsid) + L"}";
}

} // namespace

void LoadShellClassIds()
{
    LoadClassId(13000, ShellExtClsid, ShellExtClsidText);
    LoadClassId(13001, OverlayClsid2, OverlayClsid2Text);
    LoadClassId(13002, OverlayClsid3, OverlayClsid3Text);
    LoadClassId(13003, NamespaceFolderClsid, NamespaceFolderClsidText);
}
