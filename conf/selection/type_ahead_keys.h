// The keys of a list or tree whose Space both toggles the selected row and
// may continue the toolkit's type-ahead search: Space within 5 seconds of
// a printable key goes to the search (a name with a blank), otherwise it
// toggles; Enter always toggles. Each window keeps its own.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <chrono>

// Tab, Enter, Escape, Delete and the navigation, function, lock and keypad
// navigation keys.
bool IsSpecialKey(int keyCode);

class TypeAheadKeys {
public:
    // Any key but Space and Enter.
    void NoteKey(int keyCode);
    // True when a Space now continues the search instead of toggling.
    bool SpaceContinuesSearch() const;
    // True when key toggles the selected row (Enter, or a Space that
    // continues no search); any other key but Space is noted.
    bool Toggles(int keyCode);

private:
    // A Space right after start searches nothing.
    std::chrono::steady_clock::time_point lastKey = std::chrono::steady_clock::now() - std::chrono::hours(1);
    int previousKey = 0;
};
