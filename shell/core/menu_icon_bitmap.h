// The context menu's icon as a bitmap: branding icon 2028 drawn over the
// menu's colour at the size of a menu check mark, made once per active
// phase and kept in a cache that the phase's end empties.
//
// Thread-safety: safe from any thread; one lock guards the cache.
#pragma once

#include "platform/gdi/gdi.h"

constexpr unsigned MenuIconId = 2028;

// The cached bitmap, else a new one over background; null without a desktop
// or an icon, and then nothing is cached. The caller never deletes it.
HBITMAP GetMenuIconBitmap(COLORREF background);
// Deletes every cached bitmap (the end of the active phase).
void ClearMenuIconBitmaps();
