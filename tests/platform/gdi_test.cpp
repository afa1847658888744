/*
 * Draws one-pixel icons onto a grey bitmap and compares the pixels read back with the expected
 * blend. A window backend installed for the test decodes any image to the colour in iconPixel, so
 * the loop must set that variable before it creates the icon. Taking the backend away at the end
 * makes both GetDC and icon creation return null.
 */
#include "platform/gdi/gdi.h"
#include "platform/gdi/window_backend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// One pixel icons of the colour and alpha the test sets.
std::uint32_t iconPixel = 0;

const WindowBackend onePixelDesktop{
    .systemMetric = [](int) { return 0; },
    .systemColour = [](int) -> DWORD { return 0; },
    .decodeImage = [](const void*, std::size_t, int width, int height, std::uint32_t* pixels) {
        std::fill_n(pixels, width * height, iconPixel);
        return true;
    }};

} // namespace

TEST(Gdi, IconsBlendOverTheBitmapByTheirAlpha)
{
    InstallWindowBackend(&onePixelDesktop);
    // The icon's colour is weighted by its alpha. For 0x80FF0000 the alpha is 128 of 255: red
    // gives 128 + 128 * 127 / 255, about 192 or 0xC0, and green and blue keep 128 * 127 / 255,
    // about 64 or 0x40.
    const struct {
        std::uint32_t icon;
        std::uint32_t expected;
    } cases[] = {
        {0xFF0000FFu, 0x000000FFu}, // opaque blue covers
        {0x0000FF00u, 0x00808080u}, // clear leaves the grey
        {0x80FF0000u, 0x00C04040u}, // half red over grey
    };
    const BYTE image[] = {1};
    HDC desktop = GetDC(nullptr);
    ASSERT_NE(desktop, nullptr);
    for (const auto& entry : cases) {
        iconPixel = entry.icon;
        HICON icon = CreateIconFromResourceEx(image, sizeof image, TRUE, 0x30000, 1, 1, 0);
        HDC memory = CreateCompatibleDC(desktop);
        HBITMAP bitmap = CreateCompatibleBitmap(desktop, 2, 1);
        HGDIOBJ previous = SelectObject(memory, bitmap);
        HBRUSH grey = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
        const RECT whole{0, 0, 2, 1};
        EXPECT_EQ(FillRect(memory, &whole, grey), 1);
        // The icon goes to x = 1, so the pixel at 0 must stay grey.
        EXPECT_TRUE(DrawIconEx(memory, 1, 0, icon, 1, 1, 0, nullptr, DI_NORMAL));
        // A bitmap in a context stays until it is selected out.
        EXPECT_FALSE(DeleteObject(bitmap));
        // Selecting the previous bitmap back is what lets the later DeleteObject succeed.
        SelectObject(memory, previous);
        std::uint32_t pixels[2];
        EXPECT_EQ(GetBitmapBits(bitmap, sizeof pixels, pixels), LONG(sizeof pixels));
        EXPECT_EQ(pixels[0], 0x00808080u);
        EXPECT_EQ(pixels[1], entry.expected) << std::hex << entry.icon;
        EXPECT_TRUE(DeleteObject(grey));
        EXPECT_TRUE(DeleteObject(bitmap));
        EXPECT_TRUE(DeleteDC(memory));
        DestroyIcon(icon);
    }
    ReleaseDC(nullptr, desktop);
    InstallWindowBackend(nullptr);
    EXPECT_EQ(GetDC(nullptr), nullptr);
    EXPECT_EQ(CreateIconFromResourceEx(image, sizeof image, TRUE, 0x30000, 1, 1, 0), nullptr);
}
