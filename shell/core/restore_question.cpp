#include "shell/core/restore_question.h"

#include "platform/gdi/message_box.h"
#include "platform/threads/thread_slots.h"
#include "runtime/branding/branding_library.h"

std::map<int, std::wstring> RelabelMap;

namespace {

HHOOK relabelHook = nullptr;

} // namespace

int AskRestoreQuestion(void* owner, const wxString& name)
{
    const wxString text = name.empty() ? wxString(LoadBrandingText(1718)) : FormatBrandingText(1717, {name});
    RelabelMap[IDYES] = LoadBrandingText(1719);
    RelabelMap[IDNO] = LoadBrandingText(1720);
    relabelHook = SetWindowsHookExW(WH_CBT, RelabelDialogHookProc, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxW(owner, text.wc_str(), LoadBrandingText(1001),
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
