/*
 * Lets a thread's hooks change a message box before the backend shows it. MessageBoxW fills a
 * model, makes it the active box and calls the newest hook, which may relabel buttons through
 * SetDlgItemTextW and pass the call on with CallNextHookEx. The hooks and the active box are kept
 * for each thread, so no lock is taken.
 */
#include "platform/gdi/message_box.h"

#include "platform/base/last_error.h"
#include "platform/gdi/window_backend.h"
#include "platform/threads/thread_slots.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Allocated on its own so that its address, which is the handle, stays put when the vector shifts.
struct HookEntry {
    HOOKPROC procedure;
};

// The thread's hooks, newest first; a handle is its entry's address.
thread_local std::vector<std::unique_ptr<HookEntry>> threadHooks;
// The box being shown on this thread, for SetDlgItemTextW.
thread_local MessageBoxModel* activeBox = nullptr;

HHOOK HandleOf(const HookEntry* entry)
{
    return reinterpret_cast<HHOOK>(const_cast<HookEntry*>(entry));
}

std::int64_t CallHooksFrom(std::size_t index, int code, std::uint64_t wParam, std::int64_t lParam)
{
    return index < threadHooks.size() ? threadHooks[index]->procedure(code, wParam, lParam) : 0;
}

} // namespace

int MessageBoxW(void* owner, const wchar_t* text, const wchar_t* caption, unsigned type)
{
    const WindowBackend* backend = GetWindowBackend();
    if (!backend || !backend->messageBox) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    MessageBoxModel box{text ? text : L"", caption ? caption : L"", type, {}};
    // The outer box is saved because a hook may open a message box of its own.
    MessageBoxModel* outer = std::exchange(activeBox, &box);
    CallHooksFrom(0, HCBT_ACTIVATE, reinterpret_cast<std::uint64_t>(&box), 0);
    // Put back before the backend runs, so labels can be set only during the hook calls.
    activeBox = outer;
    return backend->messageBox(box, owner);
}

BOOL SetDlgItemTextW(void* window, int id, const wchar_t* text)
{
    if (!window || window != activeBox)
        return FALSE;
    activeBox->labels[id] = text ? text : L"";
    return TRUE;
}

HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, void* module, DWORD threadId)
{
    if (kind != WH_CBT || !procedure || module || threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    threadHooks.insert(threadHooks.begin(), std::make_unique<HookEntry>(HookEntry{procedure}));
    return HandleOf(threadHooks.front().get());
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    const auto found = std::find_if(threadHooks.begin(), threadHooks.end(),
                                    [hook](const auto& entry) { return HandleOf(entry.get()) == hook; });
    if (found == threadHooks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    threadHooks.erase(found);
    return TRUE;
}

std::int64_t CallNextHookEx(HHOOK hook, int code, std::uint64_t wParam, std::int64_t lParam)
{
    const auto found = std::find_if(threadHooks.begin(), threadHooks.end(),
                                    [hook](const auto& entry) { return HandleOf(entry.get()) == hook; });
    // The next older hook stands one index further on. Past the oldest, or with a handle already
    // removed, the answer is 0.
    return found == threadHooks.end() ? 0 : CallHooksFrom(std::size_t(found - threadHooks.begin()) + 1, code, wParam, lParam);
}
