/*
 * Checks that the menu icon bitmap blends the desktop's icon over the menu colour and is then
 * cached until cleared. Each test installs the fake desktop itself, so one can first ask without
 * it. Pixels reads the result back for comparison.
 */
#include "platform/gdi/window_backend.h"
#include "runtime/branding/branding_library.h"
#include "shell/core/menu_icon_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A desktop whose icons are opaque red on their left half and clear on
// their right.
const WindowBackend halfRedDesktop{
    [](int index) { return index == SM_CXMENUCHECK || index == SM_CYMENUCHECK ? 16 : 0; },
    [](int) -> DWORD { return 0; },
    [](const void*, std::size_t, int width, int height, std::uint32_t* pixels) {
        // The clear half carries green under zero alpha, so a blend that let it through would
        // show.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                pixels[y * width + x] = x < width / 2 ? 0xFFFF0000u : 0x0000FF00u;
        }
        return true;
    }};

std::vector<std::uint32_t> Pixels(HBITMAP bitmap)
{
    // Matches the 16 by 16 size the fake desktop reports, 1024 bytes at four a pixel.
    std::vector<std::uint32_t> pixels(16 * 16);
    EXPECT_EQ(GetBitmapBits(bitmap, LONG(pixels.size() * 4), pixels.data()), LONG(pixels.size() * 4));
    return pixels;
}

class MenuIconBitmap : public ::testing::Test {
protected:
    void SetUp() override { LoadBrandingLibrary(); }
    void TearDown() override
    {
        // The cache outlasts a test, so a bitmap left here would reach the next one.
        ClearMenuIconBitmaps();
        InstallWindowBackend(nullptr);
        UnloadBrandingLibrary();
    }
};

} // namespace

TEST_F(MenuIconBitmap, WithoutADesktopThereIsNoneAndNothingIsCached)
{
    EXPECT_EQ(GetMenuIconBitmap(RGB(1, 2, 3)), nullptr);
    InstallWindowBackend(&halfRedDesktop);
    EXPECT_NE(GetMenuIconBitmap(RGB(1, 2, 3)), nullptr);
}

TEST_F(MenuIconBitmap, TheIconLiesOverTheMenuColourOnceAPhase)
{
    InstallWindowBackend(&halfRedDesktop);
    HBITMAP first = GetMenuIconBitmap(RGB(0x10, 0x20, 0x30));
    ASSERT_NE(first, nullptr);
    const std::vector<std::uint32_t> pixels = Pixels(first);
    EXPECT_EQ(pixels[5 * 16 + 2], 0x00FF0000u);  // the icon
    // RGB keeps red in the low byte, so the colour 0x00302010 comes back as the pixel 0x00102030.
    EXPECT_EQ(pixels[5 * 16 + 12], 0x00102030u); // the menu through its clear half

    // Another colour, the same bitmap, until the phase ends.
    EXPECT_EQ(GetMenuIconBitmap(RGB(0xFF, 0xFF, 0xFF)), first);
    ClearMenuIconBitmaps();
    HBITMAP next = GetMenuIconBitmap(RGB(0xFF, 0xFF, 0xFF));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(Pixels(next)[5 * 16 + 12], 0x00FFFFFFu);
}
