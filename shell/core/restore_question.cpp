/*
 * Shows a modal Yes/No/Cancel box with its own button texts and turns the answer into a number.
 * The texts go into a map, a hook on the calling thread writes them onto the buttons, and both are
 * undone before the answer is returned.
 */
#include "shell/core/restore_question.h"

#include "platform/gdi/message_box.h"
#include "platform/threads/thread_slots.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

std::map<int, std::wstring> RelabelMap;

namespace {

HHOOK relabelHook = nullptr;

} // namespace

int AskRestoreQuestion(void* owner, const wxString& name)
{
    const wxString text = name.empty() ? wxString(LoadBrandingText(TextId::SomeOfItemsToRestoreAlready))
                                       : FormatBrandingText(TextId::AlreadyExists, {name});
    // Filled before the hook is set, since the activation that reads the map happens inside
    // MessageBoxW.
    RelabelMap[IDYES] = LoadBrandingText(TextId::Overwrite);
    RelabelMap[IDNO] = LoadBrandingText(TextId::KeepBoth);
    relabelHook = SetWindowsHookExW(WH_CBT, RelabelDialogHookProc, nullptr, GetCurrentThreadId());
    // The second button, No, is the default, so Enter pressed without reading overwrites nothing.
    const int answer = MessageBoxW(owner, text.wc_str(), LoadBrandingText(TextId::ProductOnlineBackup),
                                   MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
    UnhookWindowsHookEx(relabelHook);
    relabelHook = nullptr;
    RelabelMap.clear();
    return answer == IDYES ? 2 : answer == IDNO ? 1 : 0;
}

std::int64_t RelabelDialogHookProc(int code, std::uint64_t wParam, std::int64_t lParam)
{
    if (code == HCBT_ACTIVATE) {
        for (const auto& [id, text] : RelabelMap)
            SetDlgItemTextW(reinterpret_cast<void*>(wParam), id, text.c_str());
    }
    return CallNextHookEx(relabelHook, code, wParam, lParam);
}
