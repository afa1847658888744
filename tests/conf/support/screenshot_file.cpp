/*
 * Saves a window's picture and checks the layout of that window, joining both outcomes in one
 * result.
 */
#include "tests/conf/support/screenshot_file.h"

#include "tests/conf/support/layout_check.h"

#include <cstdio>

bool SaveScreenshot(const wxImage& image, wxWindow* window, const wxString& path, const char* program)
{
    const bool saved = image.SaveFile(path, wxBITMAP_TYPE_PNG);
    std::printf("%s %s\n", saved ? "wrote" : "failed", path.utf8_str().data());
    // Checked even when the save failed, so that both faults are reported.
    const std::vector<std::string> overlaps = FindOverlaps(window);
    for (const std::string& overlap : overlaps)
        std::fprintf(stderr, "%s: in %s, %s\n", program, path.utf8_str().data(), overlap.c_str());
    return saved && overlaps.empty();
}
