#include "conf/selection/type_ahead_keys.h"

#include <wx/defs.h>

namespace {

constexpr std::chrono::seconds SearchPause(5);

} // namespace

bool IsSpecialKey(int keyCode)
{
    // Ranges of the toolkit's key codes: navigation, function and lock
    // keys, the keypad's navigation keys, the system keys.
    return keyCode == WXK_TAB || keyCode == WXK_RETURN || keyCode == WXK_ESCAPE || keyCode == WXK_DELETE ||
           (keyCode >= 312 && keyCode <= 325) || (keyCode >= 342 && keyCode <= 369) ||
           (keyCode >= 371 && keyCode <= 389) || (keyCode >= 397 && keyCode <= 400);
}

void TypeAheadKeys::NoteKey(int keyCode)
{
    previousKey = keyCode;
    lastKey = std::chrono::steady_clock::now();
}

bool TypeAheadKeys::Toggles(int keyCode)
{
    if (keyCode == WXK_SPACE)
        return !SpaceContinuesSearch();
    if (keyCode == WXK_RETURN)
        return true;
    NoteKey(keyCode);
    return false;
}

bool TypeAheadKeys::SpaceContinuesSearch() const
{
    // The Space does not move the time on: a run of them after a letter
    // would otherwise keep the search open for ever.
    return std::chrono::steady_clock::now() < lastKey + SearchPause && !IsSpecialKey(previousKey);
}
