/*
 * Gives top-level windows small numbers that other processes can use in handles, and turns such a
 * number back into a window when a message arrives. One map from window address to number holds
 * the state, and entries of windows no longer in wxTopLevelWindows are dropped before it is
 * searched or extended. Dispatching looks the window up anew for each message, so a message for a
 * window that is gone ends with 0.
 */
#include "client/desktop/window_handles.h"

#include <wx/toplevel.h>

#include <map>
#include <unistd.h>

namespace {

// Numbers handed out; a destroyed window's entry is dropped when looked up.
std::map<wxWindow*, std::uint32_t>& Numbers()
{
    static std::map<wxWindow*, std::uint32_t> numbers;
    return numbers;
}

// The pointer is only compared until it is found in the toolkit's list; IsBeingDeleted is called
// after that, since an address left in the map may belong to a destroyed window.
bool IsLiveTopLevel(wxWindow* window)
{
    for (wxWindow* topLevel : wxTopLevelWindows) {
        if (topLevel == window)
            return !window->IsBeingDeleted();
    }
    return false;
}

// A number freed by a destroyed window could be given to a new window at
// the same address: entries of windows gone are dropped first.
void DropDestroyed()
{
    std::map<wxWindow*, std::uint32_t>& numbers = Numbers();
    for (auto entry = numbers.begin(); entry != numbers.end();) {
        bool present = false;
        for (wxWindow* topLevel : wxTopLevelWindows)
            present = present || topLevel == entry->first;
        entry = present ? std::next(entry) : numbers.erase(entry);
    }
}

// Numbers count up from 1 and are not reused when a window goes. The 0 passed to try_emplace is a
// placeholder, replaced at once for a new entry.
std::uint32_t NumberOf(wxWindow* window)
{
    static std::uint32_t lastNumber = 0;
    DropDestroyed();
    auto [entry, added] = Numbers().try_emplace(window, 0);
    if (added)
        entry->second = ++lastNumber;
    return entry->second;
}

} // namespace

HWND GetWindowHandle(wxWindow* window)
{
    return MakeWindowHandle(DWORD(getpid()), NumberOf(window));
}

// A window already being deleted can still be in the list and the map; it gives null like an
// unknown number.
wxWindow* FindWindowByNumber(std::uint32_t number)
{
    DropDestroyed();
    for (const auto& [window, windowNumber] : Numbers()) {
        if (windowNumber == number)
            return IsLiveTopLevel(window) ? window : nullptr;
    }
    return nullptr;
}

std::vector<std::uint32_t> GetTopLevelWindowNumbers()
{
    std::vector<std::uint32_t> numbers;
    for (wxWindow* window : wxTopLevelWindows) {
        if (!window->IsBeingDeleted())
            numbers.push_back(NumberOf(window));
    }
    return numbers;
}

LRESULT DispatchWindowMessage(std::uint32_t number, UINT message, WPARAM wParam, LPARAM lParam)
{
    wxWindow* window = FindWindowByNumber(number);
    if (!window)
        return 0;
    if (message == WM_CLOSE) {
        // This raises the window's ordinary close event, which its handler may veto; the sender
        // gets 0 either way.
        window->Close();
    } else if (message == WM_COMMAND && lParam == LPARAM(reinterpret_cast<std::uintptr_t>(GetWindowHandle(window)))) {
        if (auto* hook = dynamic_cast<wxCommandHook*>(window))
            hook->MSWCommand(HIWORD(wParam), LOWORD(wParam));
    }
    return 0;
}
