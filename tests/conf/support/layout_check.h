// The layout of a window by the rectangles of its controls, as the screen
// shows them: a control over another of the same window, or reaching out
// of its window, is a fault of the layout (texts wrapped to more lines than
// the window was made for, larger text than it was made for).
#pragma once

#include <wx/window.h>

#include <string>
#include <vector>

// One line for each shown control of window, at any depth, that overlaps a
// shown sibling, reaches out of its parent, lies in a scrolled window
// beyond what it scrolls to, is a scrolled window narrower than its
// content (its sideways bar hides until hovered), has less height than it needs or, a control
// that shows a label or picture (a text, check box, radio button, button,
// link, bitmap or choice), less width than that needs: each such control
// is clipped. A static box is not counted against the controls drawn
// inside it.
std::vector<std::string> FindOverlaps(wxWindow* window);
