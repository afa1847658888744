#include "platform/desktop/window_messages.h"

#include "platform/base/last_error.h"
#include "platform/desktop/instance_socket.h"
#include "platform/base/close_handle.h"
#include "platform/process/process_snapshot.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

static_assert(sizeof(HWND) == 8, "a handle holds a process id and a window number");

// Enumerating a process waits this long at most: it answers from its GUI
// thread, which a modal loop keeps serving.
constexpr DWORD EnumerateTimeout = 5000;

bool ReadAnswer(int connection, void* data, size_t size, DWORD milliseconds)
{
    auto* bytes = static_cast<unsigned char*>(data);
    for (size_t done = 0; done < size;) {
        pollfd waiting{connection, POLLIN, 0};
        const int ready = poll(&waiting, 1, int(milliseconds));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            SetLastError(WAIT_TIMEOUT);
            return false;
        }
        const ssize_t count = ready < 0 ? -1 : read(connection, bytes + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            SetLastError(count == 0 ? ERROR_BROKEN_PIPE : ErrorFromErrno(errno));
            return false;
        }
        done += size_t(count);
    }
    return true;
}

bool WriteRequest(int connection, const std::string& request)
{
    for (size_t done = 0; done < request.size();) {
        const ssize_t count = send(connection, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return FailWithErrno();
        done += size_t(count);
    }
    return true;
}

template <typename Number>
void Append(std::string& bytes, Number value)
{
    for (size_t i = 0; i < sizeof value; ++i)
        bytes += char(std::uint64_t(value) >> (8 * i));
}

template <typename Number>
Number FromBytes(const unsigned char* bytes)
{
    std::uint64_t value = 0;
    for (size_t i = 0; i < sizeof(Number); ++i)
        value |= std::uint64_t(bytes[i]) << (8 * i);
    return Number(value);
}

// The window numbers of a process; none when it listens on no socket.
std::vector<std::uint32_t> ListWindows(DWORD processId)
{
    std::vector<std::uint32_t> windows;
    const int connection = ConnectToProcessInstance(processId, EnumerateTimeout);
    if (connection < 0)
        return windows;
    unsigned char count[4];
    if (WriteRequest(connection, "E") && ReadAnswer(connection, count, sizeof count, EnumerateTimeout)) {
        const auto total = FromBytes<std::uint32_t>(count);
        for (std::uint32_t i = 0; i < total && i < InstanceWindowLimit; ++i) {
            unsigned char number[4];
            if (!ReadAnswer(connection, number, sizeof number, EnumerateTimeout))
                break;
            windows.push_back(FromBytes<std::uint32_t>(number));
        }
    }
    close(connection);
    return windows;
}

bool Deliver(char kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    const int connection = processId == 0 ? -1 : ConnectToProcessInstance(processId, SendMessageTimeout);
    if (connection < 0) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND || processId == 0)
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    std::string request(1, kind);
    Append(request, GetWindowNumber(window));
    Append(request, message);
    Append(request, wParam);
    Append(request, lParam);
    unsigned char answer[8];
    const bool delivered =
        WriteRequest(connection, request) && ReadAnswer(connection, answer, sizeof answer, SendMessageTimeout);
    close(connection);
    if (delivered)
        result = FromBytes<LRESULT>(answer);
    return delivered;
}

} // namespace

HWND MakeWindowHandle(DWORD processId, std::uint32_t window)
{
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
    std::vector<DWORD> processes;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        processes.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    const DWORD self = DWORD(getpid());
    for (DWORD processId : processes) {
        // The own process's listener runs on the calling thread, if at all.
        if (processId == self)
            continue;
        for (std::uint32_t window : ListWindows(processId)) {
            if (!proc(MakeWindowHandle(processId, window), lParam)) {
                SetLastError(ERROR_SUCCESS);
                return FALSE;
            }
        }
    }
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    const DWORD owner = DWORD(reinterpret_cast<std::uintptr_t>(window) >> 32);
    if (processId)
        *processId = owner;
    return owner;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    Deliver('S', window, message, wParam, lParam, result);
    return result;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageW(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT ignored = 0;
    return Deliver('P', window, message, wParam, lParam, ignored) ? TRUE : FALSE;
}
