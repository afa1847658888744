/*
 * Turns raw resources of the branding library into toolkit colours, bitmaps, icons and a class id.
 * The loaders get a pointer and a size from FindResource; images are decoded from those bytes by
 * LoadImage, and icons are then scaled to the size asked for. LoadBrandingBitmap and
 * LoadBrandingIcon first map the id through RedirectBrandingImageId, while
 * LoadBrandingIconResource takes it as it stands.
 */
#include "client/desktop/branding_images.h"

#include "runtime/branding/branding_image_ids.h"
#include "runtime/branding/branding_library.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>

namespace {

constexpr unsigned ColourType = 51;
constexpr unsigned ClsidType = 55;
constexpr unsigned NamespaceFolderClsidId = 13003;

bool FindResource(unsigned type, unsigned id, const void** data, DWORD* size)
{
    return GetBrandingLibrary() && LoadBrandingResource(type, id, data, size);
}

// The image of resource (type, id); not ok when missing or unreadable.
wxImage LoadImage(unsigned type, unsigned id)
{
    const void* data = nullptr;
    DWORD size = 0;
    if (!FindResource(type, id, &data, &size))
        return wxImage();
    // Decoding a PNG needs a registered handler. The lookup keeps later calls from adding a second
    // one, and wxImage owns the handler once added.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    // The stream reads the resource bytes in place, so data must stay valid until the image is
    // decoded.
    wxMemoryInputStream stream(data, size);
    // A broken image is a missing one, not a message box.
    wxLogNull quiet;
    return wxImage(stream, wxBITMAP_TYPE_ANY);
}

} // namespace

wxColour LoadBrandingColour(unsigned id)
{
    const void* data = nullptr;
    DWORD size = 0;
    if (!FindResource(ColourType, id, &data, &size) || size != 4)
        return wxColour();
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The bytes 10 20 30 00 (hexadecimal) give red 30, green 20 and blue 10; the fourth byte is
    // ignored.
    return wxColour(bytes[2], bytes[1], bytes[0]);
}

wxBitmap LoadBrandingBitmap(unsigned id)
{
    const wxImage image = LoadImage(BrandingBitmapType, RedirectBrandingImageId(id));
    return image.IsOk() ? wxBitmap(image) : wxNullBitmap;
}

wxIcon LoadBrandingIcon(unsigned id, int width, int height)
{
    return LoadBrandingIconResource(BrandingIconType, RedirectBrandingImageId(id), width, height);
}

wxIcon LoadBrandingIconResource(unsigned type, unsigned id, int width, int height)
{
    wxImage image = LoadImage(type, id);
    if (!image.IsOk())
        return wxNullIcon;
    // Only the pair -1, -1 selects the default 32 by 32. A single -1, as in (-1, 16), fails the
    // next test and gives a null icon.
    if (width == -1 && height == -1)
        width = height = SystemIconSize;
    if (width <= 0 || height <= 0)
        return wxNullIcon;
    if (image.GetWidth() != width || image.GetHeight() != height)
        image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
    return icon;
}

wxIconBundle LoadBrandingIconBundle()
{
    wxIconBundle bundle;
    for (int size : {SystemSmallIconSize, SystemIconSize}) {
        const wxIcon icon = LoadBrandingIcon(ApplicationIconId, size, size);
        if (icon.IsOk())
            bundle.AddIcon(icon);
    }
    return bundle;
}

ByteBuffer LoadNamespaceFolderClsid()
{
    ByteBuffer clsid;
    const void* data = nullptr;
    DWORD size = 0;
    if (FindResource(ClsidType, NamespaceFolderClsidId, &data, &size))
        clsid.AppendData(data, size);
    return clsid;
}

wxImage ClearImage(int width, int height)
{
    wxImage image(width, height);
    image.InitAlpha();
    // InitAlpha leaves the pixels opaque, so their width * height alpha bytes are cleared here.
    std::fill_n(image.GetAlpha(), width * height, 0);
    return image;
}
