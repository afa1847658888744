/*
 * Loads a branding icon by its redirected id, on request preferring a palette image out of an icon
 * group. The group's directory is searched for the palette entry nearest the wanted width and that
 * single image is loaded. When the directory, the entry or the image cannot be had, the load falls
 * back to the group icon.
 */
#include "status/app/branding_icon_ex.h"

#include "client/desktop/branding_images.h"
#include "runtime/branding/branding_library.h"

#include <cstdlib>

namespace {

constexpr unsigned GroupIconType = 14;
constexpr unsigned IconImageType = 3;
constexpr DWORD DirectoryHeaderSize = 6;
constexpr DWORD DirectoryEntrySize = 14;

// Reads a little-endian 16-bit value byte by byte, so the address needs no alignment: the bytes
// 0x10 0x02 give 0x0210.
unsigned Word(const unsigned char* bytes)
{
    return unsigned(bytes[0]) | unsigned(bytes[1]) << 8;
}

// The image id of the palette entry nearest width; 0 when the group has
// no directory or no palette entry.
unsigned FindPaletteImage(unsigned id, int width)
{
    const void* data = nullptr;
    DWORD size = 0;
    if (!LoadBrandingResource(GroupIconType, id, &data, &size) || size < DirectoryHeaderSize)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const unsigned count = Word(bytes + 4);
    // The size must match the count exactly, which keeps the loop inside the data: three entries
    // need 6 + 14 * 3 = 48 bytes.
    if (count == 0 || size != DirectoryHeaderSize + DirectoryEntrySize * count)
        return 0;
    unsigned best = 0;
    int bestDistance = 0;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* entry = bytes + DirectoryHeaderSize + DirectoryEntrySize * i;
        if (entry[2] == 0)
            continue;
        // A width byte of 0 stands for 256, as in the resource.
        const int distance = std::abs((entry[0] == 0 ? 256 : entry[0]) - width);
        // The strict comparison keeps the earlier entry on a tie: for width 24, entries of 16 and
        // 32 are both 8 away.
        if (best == 0 || distance < bestDistance) {
            best = Word(entry + 12);
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

wxIcon LoadBrandingIconEx(unsigned id, int width, int height, bool paletteChoice)
{
    if (!GetBrandingLibrary())
        return wxNullIcon;
    const unsigned iconId = RedirectBrandingImageId(id);
    if (paletteChoice) {
        const int wanted = width == -1 && height == -1 ? SystemIconSize : width;
        if (const unsigned image = FindPaletteImage(iconId, wanted)) {
            const wxIcon icon = LoadBrandingIconResource(IconImageType, image, width, height);
            if (icon.IsOk())
                return icon;
        }
    }
    return LoadBrandingIconResource(GroupIconType, iconId, width, height);
}
