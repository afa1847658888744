/*
 * Copies the shell's list of small system icons into a wxWidgets image list, so that a system icon
 * index serves as an index here too. The constructor gets the shell's list by asking for the
 * desktop's icon, and Update appends the images this list does not have yet. Without the shell's
 * list, Update adds nothing.
 */
#include "conf/app/system_image_list.h"

#include "client/desktop/branding_images.h"
#include "platform/shell/shell.h"

#include <wx/artprov.h>

namespace {

// A theme name's picture at the small size; a module's icon ("file,index")
// or a name the theme lacks shows blank.
wxBitmap LocationBitmap(const std::wstring& location)
{
    const wxSize size(SystemSmallIconSize, SystemSmallIconSize);
    if (location.find(L',') == std::wstring::npos) {
        wxBitmap bitmap = wxArtProvider::GetBitmap(wxString(location), wxART_LIST, size);
        if (bitmap.IsOk() && bitmap.GetSize() != size)
            bitmap = wxBitmap(bitmap.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
        if (bitmap.IsOk())
            return bitmap;
    }
    // A blank still fills its place: skipping it would shift the indexes of the icons after it.
    return wxBitmap(ClearImage());
}

} // namespace

SystemImageList::SystemImageList() : wxImageList(SystemSmallIconSize, SystemSmallIconSize, true, 16)
{
    PIDLIST_ABSOLUTE desktop = nullptr;
    if (FAILED(SHGetFolderLocation(nullptr, CSIDL_DESKTOP, nullptr, 0, &desktop)))
        return;
    SHFILEINFOW info{};
    const std::uintptr_t list = SHGetFileInfoW(reinterpret_cast<const wchar_t*>(desktop), 0, &info, sizeof info,
                                               SHGFI_SYSICONINDEX | SHGFI_PIDL | SHGFI_SMALLICON);
    ILFree(desktop);
    if (list != 0 && list != std::uintptr_t(-1))
        handle = reinterpret_cast<HIMAGELIST>(list);
    Update();
}

void SystemImageList::Update()
{
    if (!handle)
        return;
    // Starts at the own count: with 40 images here and 43 there, 40 to 42 are added.
    for (int index = GetImageCount(); index < ImageList_GetImageCount(handle); ++index)
        Add(LocationBitmap(GetSystemIconLocation(index)));
}
