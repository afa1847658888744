// window_message_sender NAME command CODE [elsewhere] | NAME close: sends
// every top-level window of each process named NAME (as the process
// snapshot names it, "<program>.exe") on the sender's X display (tests on
// displays of their own run side by side) WM_COMMAND with notification code
// CODE and the window's own handle as lParam (with "elsewhere", the handle
// of a window that does not exist), or posts it WM_CLOSE, as the
// installer helper does. It links no toolkit library. Exit code 0 when
// some window was addressed, 1 when none, 2 on a wrong command line.
#include "platform/base/last_error.h"
#include "platform/desktop/window_messages.h"
#include "platform/process/process_snapshot.h"
#include "platform/drives/name_encoding.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>
#include <wctype.h>

namespace {

struct Found {
    std::set<DWORD> processes;
    std::vector<HWND> windows;
};

BOOL Collect(HWND window, LPARAM lParam)
{
    auto& found = *reinterpret_cast<Found*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (found.processes.count(processId))
        found.windows.push_back(window);
    return TRUE;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = wchar_t(towlower(wint_t(c)));
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const bool command = argc >= 4 && std::string(argv[2]) == "command";
    const bool close = argc == 3 && std::string(argv[2]) == "close";
    if (!command && !close)
        return 2;
    const bool elsewhere = command && argc == 5 && std::string(argv[4]) == "elsewhere";
    const std::wstring name = Lower(FromUtf8(argv[1]));
    Found found;
    const char* ownDisplay = std::getenv("DISPLAY");
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 1;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        std::string display;
        if (Lower(entry.szExeFile) == name && GetProcessEnvironmentVariable(entry.th32ProcessID, "DISPLAY", display) &&
            ownDisplay && display == ownDisplay)
            found.processes.insert(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&found));
    for (HWND window : found.windows) {
        if (close) {
            std::printf("posted %d\n", PostMessageA(window, WM_CLOSE, 0, 0));
            continue;
        }
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        const HWND target = elsewhere ? MakeWindowHandle(processId, 0xFFFF) : window;
        const WPARAM wParam = WPARAM(std::strtoul(argv[3], nullptr, 10)) << 16;
        const LRESULT answer = SendMessageA(window, WM_COMMAND, wParam, LPARAM(reinterpret_cast<std::uintptr_t>(target)));
        std::printf("sent %lld (error %u)\n", (long long)answer, GetLastError());
    }
    return found.windows.empty() ? 1 : 0;
}
