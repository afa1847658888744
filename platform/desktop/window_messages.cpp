/*
 * Reaches other processes' windows over one short-lived connection per listing or message.
 * EnumWindows takes the process ids from a snapshot and gives each to EnumThreadWindows, which has
 * ListWindows fetch the numbers and passes proc a handle made of process id and number. The send
 * and post calls all end in Deliver, which takes the process id back out of the handle, so no
 * table of windows is kept here.
 */
#include "platform/desktop/window_messages.h"

#include "platform/base/close_handle.h"
#include "platform/base/last_error.h"
#include "platform/desktop/instance_socket.h"
#include "platform/desktop/socket_wire.h"
#include "platform/process/process_snapshot.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace {

static_assert(sizeof(HWND) == 8, "a handle holds a process id and a window number");

// Enumerating a process waits this long at most: it answers from its GUI
// thread, which a modal loop keeps serving.
constexpr DWORD EnumerateTimeout = 5000;

// The window numbers of a process, all within EnumerateTimeout; none when
// it listens on no socket.
std::vector<std::uint32_t> ListWindows(DWORD processId)
{
    std::vector<std::uint32_t> windows;
    const auto deadline = DeadlineAfter(EnumerateTimeout);
    const int connection = ConnectToProcessInstance(processId, EnumerateTimeout);
    if (connection < 0)
        return windows;
    unsigned char count[4];
    if (SendAll(connection, "E", 1) && ReceiveExactly(connection, count, sizeof count, MillisecondsLeft(deadline))) {
        const auto total = ReadLittleEndian<std::uint32_t>(count);
        // The count comes from the peer: one of 1000 still ends after 256 numbers, and the rest
        // goes unread when the connection closes.
        for (std::uint32_t i = 0; i < total && i < InstanceWindowLimit; ++i) {
            unsigned char number[4];
            if (!ReceiveExactly(connection, number, sizeof number, MillisecondsLeft(deadline)))
                break;
            windows.push_back(ReadLittleEndian<std::uint32_t>(number));
        }
    } else if (GetLastError() == WAIT_TIMEOUT) {
        // It took the request but is stopped or hung: Windows would still
        // list its windows.
        windows.push_back(UnansweredWindows);
    }
    close(connection);
    return windows;
}

// Connecting, sending and the answer all within timeout milliseconds.
bool Deliver(char kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeout, LRESULT& result)
{
    result = 0;
    // Waiting would only tell what the listing told already; and a time-out
    // of 0 would leave the connection's writes unbounded.
    if (GetWindowNumber(window) == UnansweredWindows || timeout == 0) {
        SetLastError(WAIT_TIMEOUT);
        return false;
    }
    const auto deadline = DeadlineAfter(timeout);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    const int connection = processId == 0 ? -1 : ConnectToProcessInstance(processId, timeout);
    if (connection < 0) {
        // Only a missing listener or process id 0 becomes an invalid handle; other errors, such as
        // a denied access, reach the caller unchanged.
        if (GetLastError() == ERROR_FILE_NOT_FOUND || processId == 0)
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Field order and widths are the wire's: 1 + 4 + 4 + 8 + 8 = 25 bytes, so changing a
    // parameter's type would change the request.
    std::string request(1, kind);
    AppendLittleEndian(request, GetWindowNumber(window));
    AppendLittleEndian(request, message);
    AppendLittleEndian(request, wParam);
    AppendLittleEndian(request, lParam);
    unsigned char answer[8];
    // A post waits for these 8 bytes too; its answer of 0 only confirms that the process took the
    // message.
    const bool delivered = SendAll(connection, request.data(), request.size()) &&
                           ReceiveExactly(connection, answer, sizeof answer, MillisecondsLeft(deadline));
    close(connection);
    if (delivered)
        result = ReadLittleEndian<LRESULT>(answer);
    return delivered;
}

} // namespace

HWND MakeWindowHandle(DWORD processId, std::uint32_t window)
{
    // Process 5 and window 3 give 0x500000003; widening before the shift keeps the process id's
    // bits.
    return reinterpret_cast<HWND>((std::uintptr_t(processId) << 32) | window);
}

std::uint32_t GetWindowNumber(HWND window)
{
    return std::uint32_t(reinterpret_cast<std::uintptr_t>(window) & 0xFFFFFFFFu);
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return FALSE;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // The ids are gathered first so that the snapshot is closed before the listings, each of which
    // may take seconds.
    std::vector<DWORD> processes;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        processes.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    for (DWORD processId : processes) {
        if (!EnumThreadWindows(processId, proc, lParam)) {
            // Clears what a listing or proc left behind: FALSE without an error means that proc
            // stopped the walk, unlike a failed snapshot.
            SetLastError(ERROR_SUCCESS);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam)
{
    // The own process's listener runs on the calling thread, if at all.
    if (threadId == DWORD(getpid()))
        return TRUE;
    // The whole list is read and its connection closed before proc first runs, so proc may itself
    // send to these windows.
    for (std::uint32_t window : ListWindows(threadId)) {
        if (!proc(MakeWindowHandle(threadId, window), lParam))
            return FALSE;
    }
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    // Taken from the handle alone, so an id comes back even when that process has ended.
    const DWORD owner = DWORD(reinterpret_cast<std::uintptr_t>(window) >> 32);
    if (processId)
        *processId = owner;
    return owner;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageWithin(window, message, wParam, lParam, SendMessageTimeout);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageW(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageWithin(window, message, wParam, lParam, SendMessageTimeout);
}

LRESULT SendMessageWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeout)
{
    LRESULT result = 0;
    // A failure leaves result at 0, which a window may also answer.
    Deliver('S', window, message, wParam, lParam, timeout, result);
    return result;
}

BOOL PostMessageWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeout)
{
    LRESULT ignored = 0;
    return Deliver('P', window, message, wParam, lParam, timeout, ignored) ? TRUE : FALSE;
}
