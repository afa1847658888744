/*
 * Answers questions about running processes from /proc and logind. CreateToolhelp32Snapshot stores
 * just the sorted process ids; Process32FirstW and Process32NextW move through them with
 * FillEntry, which looks up name and parent at that moment, so processes that have ended since are
 * passed over. The session, user and environment lookups need no snapshot and ask anew on each
 * call. FindSessionShellProcess joins the snapshot walk with the session and user lookups.
 */
#include "platform/process/process_snapshot.h"

#include "platform/base/last_error.h"
#include "platform/drives/name_encoding.h"

#include <systemd/sd-login.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

// Environments beyond this are not read whole; the variables looked up here
// lie near the start of every real one.
constexpr size_t MostEnvironmentBytes = 1 << 20;

// next is the index of the id to be looked at next; it only grows, except that Process32FirstW
// puts it back to 0.
class ProcessSnapshot : public KernelObject {
public:
    std::vector<DWORD> processes;
    size_t next = 0;
};

std::string ProcessFolder(DWORD processId)
{
    return "/proc/" + std::to_string(processId);
}

// Accepts a plain decimal number from 1 to 4294967295 and leaves processId alone otherwise. The
// first character is checked because strtoul itself would take leading spaces and signs; this also
// drops /proc entries such as "self". Session names from logind are parsed with it too.
bool ParseProcessId(const char* text, DWORD& processId)
{
    if (*text < '1' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFul)
        return false;
    processId = DWORD(value);
    return true;
}

// The kernel's short name of the process (at most 15 bytes).
std::string ShortName(DWORD processId)
{
    std::ifstream status(ProcessFolder(processId) + "/comm");
    std::string name;
    std::getline(status, name);
    return name;
}

// Falls back to the short name when the link cannot be read, as for kernel threads, which have no
// program file. "/usr/bin/tool (deleted)" gives "tool".
std::string ProgramFileName(DWORD processId)
{
    char target[4096];
    // readlink writes no terminator, so the length alone marks the end of the path.
    const ssize_t length = readlink((ProcessFolder(processId) + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return ShortName(processId);
    std::string path(target, size_t(length));
    // A program file replaced since it started keeps its old name.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path.substr(path.rfind('/') + 1);
}

bool ProcessExists(DWORD processId)
{
    return processId != 0 && access(ProcessFolder(processId).c_str(), F_OK) == 0;
}

// Fills entry from the first process at or after next that still has a name. A wrong dwSize is
// refused before next moves, so no process is lost by it.
bool FillEntry(ProcessSnapshot& snapshot, PROCESSENTRY32W* entry)
{
    if (!entry || entry->dwSize != sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_BAD_LENGTH);
        return false;
    }
    while (snapshot.next < snapshot.processes.size()) {
        const DWORD processId = snapshot.processes[snapshot.next++];
        const std::wstring name = GetProcessName(processId);
        // Ended since the snapshot was taken.
        if (name.empty())
            continue;
        entry->th32ProcessID = processId;
        entry->th32ParentProcessID = 0;
        std::ifstream stat(ProcessFolder(processId) + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ...": the name may hold anything, ")" too.
        const size_t afterName = line.rfind(')');
        // For "12 (a) b) S 1" the text after the last ")" is " S 1", so state is "S" and parent 1.
        // The parent stays 0 if the process ended before its stat was read.
        if (afterName != std::string::npos) {
            std::istringstream fields(line.substr(afterName + 1));
            std::string state;
            DWORD parent = 0;
            if (fields >> state >> parent)
                entry->th32ParentProcessID = parent;
        }
        // Longer names are cut to leave room for the terminator.
        const size_t length = std::min(name.size(), size_t(MAX_PATH - 1));
        std::wmemcpy(entry->szExeFile, name.data(), length);
        entry->szExeFile[length] = L'\0';
        return true;
    }
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
}

ProcessSnapshot* AsSnapshot(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? nullptr : dynamic_cast<ProcessSnapshot*>(handle);
}

} // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD)
{
    if ((flags & TH32CS_SNAPPROCESS) == 0 || (flags & ~TH32CS_SNAPPROCESS) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DIR* folder = opendir("/proc");
    if (!folder) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    auto* snapshot = new ProcessSnapshot;
    while (const dirent* entry = readdir(folder)) {
        DWORD processId = 0;
        if (ParseProcessId(entry->d_name, processId))
            snapshot->processes.push_back(processId);
    }
    closedir(folder);
    // readdir promises no order; FindSessionShellProcess relies on ascending ids to meet the
    // lowest one first.
    std::sort(snapshot->processes.begin(), snapshot->processes.end());
    return snapshot;
}

BOOL Process32FirstW(HANDLE handle, PROCESSENTRY32W* entry)
{
    ProcessSnapshot* snapshot = AsSnapshot(handle);
    if (!snapshot) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    snapshot->next = 0;
    return FillEntry(*snapshot, entry) ? TRUE : FALSE;
}

BOOL Process32NextW(HANDLE handle, PROCESSENTRY32W* entry)
{
    ProcessSnapshot* snapshot = AsSnapshot(handle);
    if (!snapshot) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return FillEntry(*snapshot, entry) ? TRUE : FALSE;
}

BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId)
{
    if (!sessionId || !ProcessExists(processId)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *sessionId = 0;
    // Stays null when logind gives no session; the failed call then keeps ParseProcessId from
    // reading it, and free accepts null. A session name that is not a plain number, such as "c2",
    // leaves the answer at 0.
    char* session = nullptr;
    DWORD number = 0;
    if (sd_pid_get_session(pid_t(processId), &session) >= 0 && ParseProcessId(session, number))
        *sessionId = number;
    std::free(session);
    return TRUE;
}

BOOL GetProcessUserId(DWORD processId, DWORD& userId)
{
    std::ifstream status(ProcessFolder(processId) + "/status");
    for (std::string line; processId != 0 && std::getline(status, line);) {
        // "Uid:\treal\teffective\tsaved\tfilesystem"
        if (line.compare(0, 4, "Uid:") != 0)
            continue;
        std::istringstream fields(line.substr(4));
        DWORD real = 0;
        DWORD effective = 0;
        if (fields >> real >> effective) {
            userId = effective;
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL GetProcessEnvironmentVariable(DWORD processId, const std::string& name, std::string& value)
{
    value.clear();
    const int descriptor = open((ProcessFolder(processId) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        SetLastError(errno == ENOENT ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string environment;
    char buffer[8192];
    for (;;) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // The size is checked before appending, so the text can pass the limit by less than one
        // buffer. A read error ends the loop like the end of the file, and what was read so far is
        // searched.
        if (count <= 0 || environment.size() >= MostEnvironmentBytes)
            break;
        environment.append(buffer, size_t(count));
    }
    close(descriptor);
    // The "=" belongs to the prefix so that a search for HOME does not match HOMEPAGE=x.
    const std::string prefix = name + "=";
    for (size_t start = 0; start < environment.size();) {
        size_t end = environment.find('\0', start);
        if (end == std::string::npos)
            end = environment.size();
        if (environment.compare(start, prefix.size(), prefix) == 0) {
            value = environment.substr(start + prefix.size(), end - start - prefix.size());
            return TRUE;
        }
        start = end + 1;
    }
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return FALSE;
}

std::wstring GetProcessName(DWORD processId)
{
    if (!ProcessExists(processId))
        return std::wstring();
    const std::string name = ProgramFileName(processId);
    return name.empty() ? std::wstring() : FromUtf8(name) + L".exe";
}

BOOL FindSessionShellProcess(DWORD sessionId, DWORD& processId)
{
    uid_t sessionUser = 0;
    const std::string name = std::to_string(sessionId);
    // Root's sessions are refused up front, so the user comparison below can never choose a root
    // process.
    if (sessionId == 0 || sd_session_get_uid(name.c_str(), &sessionUser) < 0 || sessionUser == 0) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return FALSE;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        DWORD session = 0;
        DWORD user = 0;
        found = ProcessIdToSessionId(entry.th32ProcessID, &session) && session == sessionId &&
                GetProcessUserId(entry.th32ProcessID, user) && user == DWORD(sessionUser);
        // Copied here because the loop's step reads the next process into entry before found is
        // tested again.
        if (found)
            processId = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    if (!found)
        SetLastError(ERROR_NOT_FOUND);
    return found ? TRUE : FALSE;
}
