/*
 * Maps an image id to the one a branding resource stores for it, keeping the id when there is
 * none.
 */
#include "runtime/branding/branding_image_ids.h"

#include "runtime/branding/branding_library.h"

namespace {

constexpr unsigned RedirectionType = 52;
constexpr unsigned RedirectionOffset = 10000;

} // namespace

unsigned RedirectBrandingImageId(unsigned id)
{
    const void* data = nullptr;
    DWORD size = 0;
    if (!GetBrandingLibrary() || !LoadBrandingResource(RedirectionType, id + RedirectionOffset, &data, &size) ||
        size != 2)
        return id;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Low byte first: bytes 2C 01 give 300.
    return unsigned(bytes[0]) | unsigned(bytes[1]) << 8;
}
