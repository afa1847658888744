#include "tests/conf/support/screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <wx/utils.h>

#include <memory>

wxImage CaptureScreen(const wxRect& area)
{
    // Read straight from the server on the toolkit's own connection, so the
    // toolkit's requests before are seen; a screen device context keeps the
    // first picture it read and hands it out again.
    Display* display = wxGetX11Display();
    if (!display || area.IsEmpty())
        return wxImage();
    // XDestroyImage is a macro: it cannot be named as a deleter.
    const auto destroy = [](XImage* image) { XDestroyImage(image); };
    const std::unique_ptr<XImage, decltype(destroy)> pixels(
        XGetImage(display, DefaultRootWindow(display), area.GetX(), area.GetY(), unsigned(area.GetWidth()),
                  unsigned(area.GetHeight()), AllPlanes, ZPixmap),
        destroy);
    if (!pixels)
        return wxImage();
    // An 8-bit channel under each of the visual's masks.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        return mask ? (unsigned char)((pixel & mask) >> __builtin_ctzl(mask)) : 0;
    };
    wxImage image(area.GetWidth(), area.GetHeight());
    for (int y = 0; y < area.GetHeight(); ++y) {
        for (int x = 0; x < area.GetWidth(); ++x) {
            const unsigned long pixel = XGetPixel(pixels.get(), x, y);
            image.SetRGB(x, y, channel(pixel, pixels->red_mask), channel(pixel, pixels->green_mask),
                         channel(pixel, pixels->blue_mask));
        }
    }
    return image;
}
