// Selection states, one vocabulary for every path list of the system
// ("marked" means selected in a set's folders and in the file-system
// selection, excluded in the always-excluded list, grey in the graylist).
// The configuration file stores them with every listed path, and the
// selection model, its events and the estimate carry them, so the numbers
// are fixed. Every folder takes them from here rather than writing numbers
// of its own.
//
// Thread-safety: constants and a pure function.
#pragma once

namespace SelectionState {
// Unmarked, nothing below is marked.
constexpr int Unmarked = 0;
// Marked, but every child is listed and unmarked.
constexpr int MarkedChildrenUnmarked = 1;
// Unmarked, something below is marked.
constexpr int MarkedBelowOnly = 2;
// Marked, children mixed.
constexpr int MarkedChildrenMixed = 3;
// Marked by its children, some unlisted, some listed child (partly) unmarked.
constexpr int MarkedByChildrenPartly = 4;
// Marked with exceptions; unlisted children follow the mark.
constexpr int MarkedWithExceptions = 5;
// Marked by its children: every child is marked.
constexpr int MarkedByEveryChild = 6;
// Marked with everything below.
constexpr int FullyMarked = 7;
// Unmarked because an unmarked ancestor says so (only for unlisted paths).
constexpr int UnmarkedByAncestor = 8;
// Every state is below this.
constexpr int Count = 9;
} // namespace SelectionState

// True for the states that count as marked (all but Unmarked,
// MarkedBelowOnly and UnmarkedByAncestor).
inline bool IsMarkedState(int state)
{
    return state != SelectionState::Unmarked && state != SelectionState::MarkedBelowOnly &&
           state != SelectionState::UnmarkedByAncestor;
}
