// What the X server shows in a rectangle of the screen, read back as an
// image: the pixel checks of the tests and the screenshots of every window.
#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>

wxImage CaptureScreen(const wxRect& area);
