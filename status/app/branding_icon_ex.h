// The status application's branding icon loader, which can pick the
// palette image of an icon, as the notification area of the oldest
// supported system wanted. In the branding module a group icon (type 14)
// may hold, instead of an image file, a group directory in the layout of
// an icon group resource:
//   u16 reserved, u16 type, u16 count, then count entries of 14 bytes:
//   u8 width, u8 height, u8 colour count (0: more than 256 colours),
//   u8 reserved, u16 planes, u16 bits per pixel, u32 image size, u16 id
// each id naming an image file of type 3 (one image of the group).
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/icon.h>

// The icon id after redirection at width x height (both -1: unsized, the
// system's default). With paletteChoice, a group directory's palette
// image nearest the width (the first on equal distance) is taken when
// there is one; otherwise, and without paletteChoice, the icon as
// LoadBrandingIcon loads it. An empty icon when none loads.
wxIcon LoadBrandingIconEx(unsigned id, int width, int height, bool paletteChoice);
