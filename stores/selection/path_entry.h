// A path with its selection state: the unit in which selection trees are
// built, saved and copied.
//
// Selection states, one vocabulary for every path list of the system
// ("marked" means selected in a set's folders and in the file-system
// selection, excluded in the always-excluded list, grey in the graylist):
//   0 unmarked, nothing below is marked
//   1 marked, but every child is listed and unmarked
//   2 unmarked, something below is marked
//   3 marked, children mixed
//   4 marked by its children, some unlisted, some listed child (partly) unmarked
//   5 marked with exceptions; unlisted children follow the mark
//   6 marked by its children: every child is marked
//   7 marked with everything below
//   8 unmarked because an unmarked ancestor says so (only for unlisted paths)
// 0, 2 and 8 count as unmarked for selection; 1 and 3 to 7 as marked.
//
// Thread-safety: a plain value.
#pragma once

#include <wx/string.h>

#include <vector>

struct PathEntry {
    wxString path;
    int state = 0;

    bool operator==(const PathEntry&) const = default;
};

using PathEntryList = std::vector<PathEntry>;

// True for the states that count as marked (1, 3 to 7).
inline bool IsMarkedState(int state)
{
    return state != 0 && state != 2 && state != 8;
}
