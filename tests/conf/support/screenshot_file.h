// One screenshot of a screenshot program: the picture written as a PNG
// file, and the layout of the window it shows checked.
#pragma once

#include <wx/image.h>
#include <wx/window.h>

// Writes image to path and says so on standard output; each fault of
// window's layout goes to standard error, after program's name. True when
// the file is written and the layout has no fault.
bool SaveScreenshot(const wxImage& image, wxWindow* window, const wxString& path, const char* program);
