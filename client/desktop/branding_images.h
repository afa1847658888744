// Images and colours of the desktop programs' windows, and the class id of
// the file-manager extension's namespace folder, from the branding library
// (the language resources first, then the library itself). Nothing here
// fails a window: a missing resource gives an unset colour, a null bitmap
// or icon, or an empty id.
//
// Resources (the branding module's own layout):
//   type 2 (bitmap), id          an image file (PNG, BMP, or any format the
//                                image class reads)
//   type 14 (icon), id           an image file; shown at the size asked for
//   type 51, id                  a colour: 4 bytes blue, green, red, unused
//   type 52, image id + 10000    2 bytes, an unsigned 16-bit image id that
//                                replaces the image id asked for
//   type 55, 13003               the 16 bytes of the namespace folder's class id
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "runtime/branding/branding_image_ids.h"
#include "runtime/text/byte_buffer.h"

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/image.h>

// Icon sizes of the system's icons (the default size) and small icons.
constexpr int SystemIconSize = 32;
constexpr int SystemSmallIconSize = 16;
// The application icon's id.
constexpr unsigned ApplicationIconId = 2000;

// A fully transparent image, which stands in for an icon the module lacks.
wxImage ClearImage(int width = SystemSmallIconSize, int height = SystemSmallIconSize);

wxColour LoadBrandingColour(unsigned id);
wxBitmap LoadBrandingBitmap(unsigned id);
// width and height both -1: the system's default icon size.
wxIcon LoadBrandingIcon(unsigned id, int width = -1, int height = -1);
// The image resource (type, id) as an icon, as LoadBrandingIcon makes one
// but without the redirection.
wxIcon LoadBrandingIconResource(unsigned type, unsigned id, int width, int height);
// The application icon in the small and the large system sizes, each that loaded.
wxIconBundle LoadBrandingIconBundle();
ByteBuffer LoadNamespaceFolderClsid();
