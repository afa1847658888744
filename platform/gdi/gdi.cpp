/*
 * Draws in software on pixel vectors, so a memory context is little more than a pointer to the
 * bitmap it draws on. SelectObject sets that pointer, and FillRect and DrawIconEx write through
 * it. Context and bitmap point at each other, and SelectObject, DeleteDC and DeleteObject depend
 * on the two links agreeing. Desktop contexts hold no drawing: they serve to make memory contexts
 * and bitmaps, and the drawing calls refuse them. System colours and image decoding come from the
 * window backend.
 */
#include "platform/gdi/gdi.h"

#include "platform/base/last_error.h"
#include "platform/gdi/window_backend.h"

#include <algorithm>
#include <cstdint>
#include <vector>

enum class GdiKind { Bitmap, Brush };

// Tags an object with its type, since HGDIOBJ is a bare void*. There is no virtual destructor, so
// an object must be cast back to its own type before it is deleted.
struct GdiObject {
    explicit GdiObject(GdiKind kind) : kind(kind) {}
    const GdiKind kind;
};

struct HBITMAP__ : GdiObject {
    HBITMAP__(int width, int height)
        : GdiObject(GdiKind::Bitmap), width(width), height(height), pixels(std::size_t(width) * height)
    {
    }
    const int width;
    const int height;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB
    // The context that holds this bitmap, or null when it is free to be selected or deleted.
    HDC selectedInto = nullptr;
};

struct HBRUSH__ : GdiObject {
    explicit HBRUSH__(COLORREF colour) : GdiObject(GdiKind::Brush), colour(colour) {}
    const COLORREF colour;
};

struct HDC__ {
    // Marking the stock bitmap as selected here keeps other contexts from taking it and
    // DeleteObject from freeing it, as it is a member and not a heap object.
    explicit HDC__(bool desktop) : desktop(desktop), stock(1, 1), selected(&stock) { stock.selectedInto = this; }
    const bool desktop;
    HBITMAP__ stock;
    HBITMAP__* selected;
};

struct HICON__ {
    HICON__(int width, int height) : width(width), height(height), pixels(std::size_t(width) * height) {}
    const int width;
    const int height;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB, straight alpha
};

namespace {

// Works on a handle stored as void* because GdiObject is the first base of bitmaps and brushes and
// so shares their address.
GdiObject* AsObject(HGDIOBJ object)
{
    return static_cast<GdiObject*>(object);
}

// COLORREF has red in its low byte, pixels have blue there: RGB(0x11, 0x22, 0x33) is 0x00332211
// and becomes 0x00112233.
std::uint32_t PixelOf(COLORREF colour)
{
    return std::uint32_t(GetRValue(colour)) << 16 | std::uint32_t(GetGValue(colour)) << 8 | GetBValue(colour);
}

std::uint32_t Blend(std::uint32_t below, std::uint32_t above)
{
    const std::uint32_t alpha = above >> 24;
    std::uint32_t result = 0;
    for (int shift : {0, 8, 16}) {
        const std::uint32_t a = (above >> shift) & 0xFF;
        const std::uint32_t b = (below >> shift) & 0xFF;
        // Adding 127 rounds to the nearest value. White at alpha 128 over black gives (255 * 128 +
        // 127) / 255 = 128; alpha 0 keeps the lower pixel and 255 replaces it.
        result |= ((a * alpha + b * (255 - alpha) + 127) / 255) << shift;
    }
    return result;
}

} // namespace

DWORD GetSysColor(int index)
{
    const WindowBackend* backend = GetWindowBackend();
    return backend ? backend->systemColour(index) : 0;
}

HDC GetDC(void* window)
{
    if (window || !GetWindowBackend()) {
        SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return new HDC__(true);
}

int ReleaseDC(void*, HDC context)
{
    // Takes desktop contexts only; memory contexts go to DeleteDC, which in turn refuses these.
    if (!context || !context->desktop)
        return 0;
    delete context;
    return 1;
}

HDC CreateCompatibleDC(HDC context)
{
    if (context && !context->desktop) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return new HDC__(false);
}

BOOL DeleteDC(HDC context)
{
    if (!context || context->desktop)
        return FALSE;
    // A bitmap still selected outlives the context. Were its link left in place, it would point at
    // freed memory and DeleteObject would refuse the bitmap from then on.
    if (context->selected != &context->stock)
        context->selected->selectedInto = nullptr;
    delete context;
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC context, int width, int height)
{
    // At 0x4000 a side the pixels take 2^30 bytes, which still fits the LONG that GetBitmapBits
    // counts in.
    if (!context || width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return new HBITMAP__(width, height);
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    return new HBRUSH__(colour);
}

HGDIOBJ SelectObject(HDC context, HGDIOBJ object)
{
    if (!context || context->desktop || !object || AsObject(object)->kind != GdiKind::Bitmap)
        return nullptr;
    auto* bitmap = static_cast<HBITMAP__*>(AsObject(object));
    // A bitmap belongs to one context at a time; selecting it again into the same context is
    // allowed.
    if (bitmap->selectedInto && bitmap->selectedInto != context)
        return nullptr;
    HBITMAP__* previous = context->selected;
    // Cleared before the new link is set: if both are the same bitmap, the other order would leave
    // it selected but marked free.
    previous->selectedInto = nullptr;
    bitmap->selectedInto = context;
    context->selected = bitmap;
    return static_cast<GdiObject*>(previous);
}

BOOL DeleteObject(HGDIOBJ object)
{
    if (!object)
        return FALSE;
    GdiObject* base = AsObject(object);
    if (base->kind == GdiKind::Brush) {
        delete static_cast<HBRUSH__*>(base);
        return TRUE;
    }
    auto* bitmap = static_cast<HBITMAP__*>(base);
    if (bitmap->selectedInto)
        return FALSE;
    delete bitmap;
    return TRUE;
}

int FillRect(HDC context, const RECT* rectangle, HBRUSH brush)
{
    if (!context || context->desktop || !rectangle || !brush)
        return 0;
    HBITMAP__& bitmap = *context->selected;
    const std::uint32_t pixel = PixelOf(brush->colour);
    // Right and bottom are exclusive, and the rectangle is cut to the bitmap: left -5 and right 3
    // fill columns 0 to 2. One wholly outside fills nothing and still returns 1.
    for (int y = std::max<int>(rectangle->top, 0); y < std::min<int>(rectangle->bottom, bitmap.height); ++y) {
        for (int x = std::max<int>(rectangle->left, 0); x < std::min<int>(rectangle->right, bitmap.width); ++x)
            bitmap.pixels[std::size_t(y) * bitmap.width + x] = pixel;
    }
    return 1;
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* bits)
{
    if (!bitmap || size <= 0 || !bits)
        return 0;
    // Counted in bytes, so a size of 10 ends in the middle of the third pixel.
    const LONG count = std::min<LONG>(size, LONG(bitmap->pixels.size() * sizeof(std::uint32_t)));
    std::copy_n(reinterpret_cast<const BYTE*>(bitmap->pixels.data()), count, static_cast<BYTE*>(bits));
    return count;
}

HICON CreateIconFromResourceEx(const BYTE* data, DWORD size, BOOL, DWORD, int width, int height, unsigned)
{
    const WindowBackend* backend = GetWindowBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!data || size == 0 || width <= 0 || height <= 0 || width > 256 || height > 256) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* icon = new HICON__(width, height);
    // The decoder writes straight into the icon's buffer, which already has width * height pixels.
    if (!backend->decodeImage(data, size, width, height, icon->pixels.data())) {
        delete icon;
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return icon;
}

BOOL DestroyIcon(HICON icon)
{
    if (!icon)
        return FALSE;
    delete icon;
    return TRUE;
}

BOOL DrawIconEx(HDC context, int x, int y, HICON icon, int width, int height, unsigned step, HBRUSH brush,
               unsigned flags)
{
    if (!context || context->desktop || !icon || step != 0 || brush || flags != DI_NORMAL)
        return FALSE;
    if (width == 0)
        width = icon->width;
    if (height == 0)
        height = icon->height;
    if (width < 0 || height < 0)
        return FALSE;
    HBITMAP__& bitmap = *context->selected;
    for (int row = 0; row < height; ++row) {
        if (y + row < 0 || y + row >= bitmap.height)
            continue;
        // Picks the nearest source row at or above: a 16-row icon drawn 32 high takes row 5 from 5
        // * 16 / 32 = 2. Dividing first would give 0 for each row.
        const int sourceRow = row * icon->height / height;
        for (int column = 0; column < width; ++column) {
            if (x + column < 0 || x + column >= bitmap.width)
                continue;
            const int sourceColumn = column * icon->width / width;
            std::uint32_t& target = bitmap.pixels[std::size_t(y + row) * bitmap.width + x + column];
            target = Blend(target, icon->pixels[std::size_t(sourceRow) * icon->width + sourceColumn]);
        }
    }
    return TRUE;
}
