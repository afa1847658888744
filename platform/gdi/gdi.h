// The drawing calls the extension makes for its menu bitmap: device
// contexts over 32-bit bitmaps in memory, solid brushes, and icons made
// from image files. The pixels are drawn here; what only a desktop has (its
// device context, its metrics and colours, an image decoder) comes from the
// window backend (window_backend.h). Without one, GetDC and
// CreateIconFromResourceEx fail with ERROR_NOT_SUPPORTED and the metrics
// and colours are 0.
//
// A memory context starts with a 1x1 stock bitmap selected; a bitmap made
// compatible with the desktop has 32 bits a pixel, each 0x00RRGGBB in
// memory order blue, green, red, unused (GetBitmapBits). Icons keep their
// alpha and DrawIconEx blends them over the bitmap.
//
// Thread-safety: an object is used by one thread at a time, as in GDI.
#pragma once

#include "platform/base/win_types.h"
#include "platform/system/system_info.h"

using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue)
{
    return COLORREF(red) | COLORREF(green) << 8 | COLORREF(blue) << 16;
}
constexpr BYTE GetRValue(COLORREF colour) { return BYTE(colour); }
constexpr BYTE GetGValue(COLORREF colour) { return BYTE(colour >> 8); }
constexpr BYTE GetBValue(COLORREF colour) { return BYTE(colour >> 16); }

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

using HGDIOBJ = void*;
struct HDC__;
using HDC = HDC__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HICON__;
using HICON = HICON__*;

constexpr int COLOR_MENU = 4;
constexpr unsigned DI_MASK = 0x1;
constexpr unsigned DI_IMAGE = 0x2;
constexpr unsigned DI_NORMAL = 0x3;

// GetSystemMetrics is platform/system's.
DWORD GetSysColor(int index);

// The desktop's context (window null: no other window is known here); null
// without a desktop. The window is void* so that either window handle type
// of the platform layer passes.
HDC GetDC(void* window);
int ReleaseDC(void* window, HDC context);
HDC CreateCompatibleDC(HDC context);
BOOL DeleteDC(HDC context);
HBITMAP CreateCompatibleBitmap(HDC context, int width, int height);
HBRUSH CreateSolidBrush(COLORREF colour);
// Selects a bitmap into a memory context and returns the one it replaces;
// null for anything else.
HGDIOBJ SelectObject(HDC context, HGDIOBJ object);
// False for a bitmap still selected into a context.
BOOL DeleteObject(HGDIOBJ object);
int FillRect(HDC context, const RECT* rectangle, HBRUSH brush);
// Copies up to size bytes of the bitmap's pixels, rows top down; the number
// copied.
LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* bits);

// An icon of width x height from an image file's bytes (the icon resource
// of a module); the version and flags are taken as given.
HICON CreateIconFromResourceEx(const BYTE* data, DWORD size, BOOL icon, DWORD version, int width, int height,
                               unsigned flags);
BOOL DestroyIcon(HICON icon);
// DI_NORMAL blends the icon over the context's bitmap at (x, y) in width x
// height (0 keeps the icon's size); step and brush must be 0 and null.
BOOL DrawIconEx(HDC context, int x, int y, HICON icon, int width, int height, unsigned step, HBRUSH brush,
               unsigned flags);
