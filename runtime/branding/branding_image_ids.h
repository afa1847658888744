// Where the branding module keeps its images: the resource types of
// bitmaps and icons (image files both) and the redirection of one image id
// to another. The desktop programs decode them with their toolkit, the
// extension through the window backend of its host.
#pragma once

constexpr unsigned BrandingBitmapType = 2;
constexpr unsigned BrandingIconType = 14;

// The image id that replaces id (its type 52 resource, at id + 10000, two
// bytes little-endian), or id itself; id itself too while no library is
// loaded.
unsigned RedirectBrandingImageId(unsigned id);
