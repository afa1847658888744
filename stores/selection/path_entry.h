// A path with its selection state: the unit in which selection trees are
// built, saved and copied; its state is one of selection_state.h.
//
// Thread-safety: a plain value.
#pragma once

#include "stores/selection/selection_state.h"

#include <wx/string.h>

#include <vector>

struct PathEntry {
    wxString path;
    int state = SelectionState::Unmarked;

    bool operator==(const PathEntry&) const = default;
};

using PathEntryList = std::vector<PathEntry>;
