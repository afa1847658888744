/*
 * Draws the branding icon onto a menu-coloured bitmap and keeps it for later menus.
 * GetMenuIconBitmap looks in the cache, else loads the icon, has DrawIconBitmap paint it and
 * stores the result; ClearMenuIconBitmaps deletes what was stored.
 */
#include "shell/core/menu_icon_bitmap.h"

#include "runtime/branding/branding_image_ids.h"
#include "runtime/branding/branding_library.h"

#include "runtime/threads/mutex.h"

#include <map>

namespace {

Mutex cacheLock;
std::map<unsigned, HBITMAP> menuBitmaps GUARDED_BY(cacheLock);

HICON LoadBrandingIconHandle(unsigned id, int width, int height)
{
    const void* data = nullptr;
    DWORD size = 0;
    if (!GetBrandingLibrary() || !LoadBrandingResource(BrandingIconType, RedirectBrandingImageId(id), &data, &size))
        return nullptr;
    return CreateIconFromResourceEx(static_cast<const BYTE*>(data), size, TRUE, 0x30000, width, height, 0);
}

// The icon over background in a new bitmap, or null; every drawing object
// taken is given back either way.
HBITMAP DrawIconBitmap(HICON icon, int width, int height, COLORREF background)
{
    HDC desktop = GetDC(nullptr);
    if (!desktop)
        return nullptr;
    HDC memory = CreateCompatibleDC(desktop);
    // Made from the desktop's context: a new memory context holds a monochrome bitmap, and one
    // compatible with it would have no colours.
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(desktop, width, height) : nullptr;
    HBRUSH brush = bitmap ? CreateSolidBrush(background) : nullptr;
    if (brush) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        const RECT whole{0, 0, width, height};
        FillRect(memory, &whole, brush);
        DeleteObject(brush);
        DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
        // The bitmap must leave the memory context before that is deleted, and a menu can only
        // draw it once no context holds it.
        SelectObject(memory, previous);
    } else if (bitmap) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, desktop);
    return bitmap;
}

} // namespace

HBITMAP GetMenuIconBitmap(COLORREF background)
{
    // Held through the drawing, so that two threads cannot both miss and one bitmap be overwritten
    // in the map and leak.
    MutexLock lock(cacheLock);
    if (const auto cached = menuBitmaps.find(MenuIconId); cached != menuBitmaps.end())
        return cached->second;
    const int width = GetSystemMetrics(SM_CXMENUCHECK);
    const int height = GetSystemMetrics(SM_CYMENUCHECK);
    HICON icon = LoadBrandingIconHandle(MenuIconId, width, height);
    if (!icon)
        return nullptr;
    HBITMAP bitmap = DrawIconBitmap(icon, width, height, background);
    DestroyIcon(icon);
    if (bitmap)
        menuBitmaps[MenuIconId] = bitmap;
    return bitmap;
}

void ClearMenuIconBitmaps()
{
    MutexLock lock(cacheLock);
    // Handles given out earlier become invalid here, so no menu may still be using them.
    for (const auto& [id, bitmap] : menuBitmaps)
        DeleteObject(bitmap);
    menuBitmaps.clear();
}
