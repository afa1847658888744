/*
 * Wraps service manager, process, volume and delayed-move calls in plain C functions that turn
 * each outcome into 1 or 0. The service functions open their handles through OpenService, whose
 * destructor closes them, so they can return at any point. The functions that act on running
 * programs get their process ids from ProcessesOf, then pass them to CloseProcessWindows or
 * terminate them here.
 */
#include "setup/svcprep.h"

#include "platform/base/close_handle.h"
#include "platform/base/last_error.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/files.h"
#include "platform/process/process_handle.h"
#include "platform/process/process_snapshot.h"
#include "platform/services/service_control.h"
#include "platform/system/pending_operations.h"
#include "platform/system/system_info.h"
#include "platform/volumes/volumes.h"
#include "setup/window_close.h"

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// The longest path with its terminating null that the helper handles.
constexpr size_t kPathBytes = 260;
constexpr DWORD kKillWait = 2000;

// Null becomes an empty string, so callers treat absent and empty texts alike.
std::wstring Wide(const char* text)
{
    return text ? FromUtf8(text) : std::wstring();
}

// Null for an absent or empty text.
const wchar_t* Given(const std::wstring& text)
{
    return text.empty() ? nullptr : text.c_str();
}

// Compares whole names without regard to case: "Backup.EXE" equals "backup.exe" but not "backup",
// as the extension counts.
bool SameProgram(const wchar_t* name, const std::wstring& wanted)
{
    const size_t length = wcslen(name);
    if (length != wanted.size())
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::towlower(name[i]) != std::towlower(wanted[i]))
            return false;
    }
    return true;
}

// listed tells a failed snapshot from one without a match; both return an empty list.
std::vector<DWORD> ProcessesOf(const std::wstring& programFileName, bool& listed)
{
    std::vector<DWORD> processes;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    listed = snapshot != INVALID_HANDLE_VALUE;
    if (!listed)
        return processes;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (SameProgram(entry.szExeFile, programFileName))
            processes.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return processes;
}

// The manager and a service opened on it, both closed on every path.
class OpenService {
public:
    // A failed open leaves its handle null for the caller to test; a null service can mean a
    // refused manager as well as a service that did not open.
    OpenService(const wchar_t* database, DWORD managerAccess, const char* serviceName, DWORD serviceAccess)
    {
        manager = OpenSCManagerW(nullptr, database, managerAccess);
        if (manager && serviceName)
            service = OpenServiceW(manager, Wide(serviceName).c_str(), serviceAccess);
    }
    ~OpenService()
    {
        if (service)
            CloseServiceHandle(service);
        if (manager)
            CloseServiceHandle(manager);
    }
    OpenService(const OpenService&) = delete;
    OpenService& operator=(const OpenService&) = delete;

    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
};

} // namespace

int ServiceStartStop(const char* serviceName, int start)
{
    OpenService opened(L"ServicesActive", SC_MANAGER_ENUMERATE_SERVICE, serviceName, SERVICE_START | SERVICE_STOP);
    if (!opened.service)
        return 0;
    // The result is worked out before opened closes its handles, so GetLastError still belongs to
    // the call beside it.
    if (start)
        return StartServiceW(opened.service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
    SERVICE_STATUS status{};
    return ControlService(opened.service, SERVICE_CONTROL_STOP, &status) || GetLastError() == ERROR_SERVICE_NOT_ACTIVE;
}

int ServiceConfig(const char* serviceName, const char* displayName, const char* binaryPath, const char* account,
                  const char* password)
{
    // Given returns pointers into these strings, so they must live until the service calls are
    // done.
    const std::wstring display = Wide(displayName);
    const std::wstring binary = Wide(binaryPath);
    const std::wstring user = Wide(account);
    // A password has no place in a unit; it is never copied or kept.
    const wchar_t* noPassword = !user.empty() || (password && *password) ? L"" : nullptr;
    OpenService opened(L"ServicesActive", SC_MANAGER_CREATE_SERVICE | SC_MANAGER_ENUMERATE_SERVICE, serviceName,
                       SERVICE_CHANGE_CONFIG);
    if (!opened.manager)
        return 0;
    // Null leaves a setting as it is, so an empty text changes nothing. For the password, null
    // means no change and L"" means none, hence L"" once an account or password is given.
    if (opened.service)
        return ChangeServiceConfigW(opened.service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                    Given(binary), nullptr, nullptr, nullptr, Given(user), noPassword, Given(display));
    const SC_HANDLE created =
        CreateServiceW(opened.manager, Wide(serviceName).c_str(), Given(display), SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, Given(binary), nullptr,
                       nullptr, nullptr, Given(user), noPassword);
    if (!created)
        return 0;
    CloseServiceHandle(created);
    return 1;
}

int ServiceDelete(const char* serviceName)
{
    OpenService opened(L"ServicesActive", SC_MANAGER_ENUMERATE_SERVICE, serviceName, SERVICE_DELETE);
    return opened.service && DeleteService(opened.service);
}

// The start type is read in two queries, the first only to learn the buffer size. The open also
// asks for the right to change the service, so a caller lacking it gets 1.
int IsServiceDisabled(const char* serviceName)
{
    OpenService opened(nullptr, SC_MANAGER_ALL_ACCESS, serviceName, SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG);
    DWORD needed = 0;
    // Without a buffer the expected outcome is ERROR_INSUFFICIENT_BUFFER, which comes with the
    // size in needed; success or another error counts as a failed query.
    if (!opened.service || QueryServiceConfigW(opened.service, nullptr, 0, &needed) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return 1;
    std::vector<unsigned char> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(opened.service, config, needed, &needed))
        return 1;
    return config->dwStartType == SERVICE_DISABLED;
}

// IsServiceDisabled also answers 1 when it failed, so the service may still not open here: a
// missing one passes the first test, does not open and yields 0.
int DemandStartDisabledService(const char* serviceName)
{
    if (!IsServiceDisabled(serviceName))
        return 1;
    OpenService opened(nullptr, SC_MANAGER_ALL_ACCESS, serviceName, SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG);
    return opened.service && ChangeServiceConfigW(opened.service, SERVICE_NO_CHANGE, SERVICE_DEMAND_START,
                                                  SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr);
}

int IsWindowsClient()
{
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExW(&version) && version.wProductType == VER_NT_WORKSTATION;
}

// Works in two passes, collecting and then scheduling. The longest folder accepted has 257 bytes:
// the two of the search pattern make 259, and the null fills 260.
int DeleteDirOnReboot(const char* folder)
{
    // A path that does not fit is refused rather than cut, which would name
    // another file or folder; all are checked before any is scheduled.
    if (!folder || strlen(folder) + 2 >= kPathBytes) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    const std::string base(folder);
    std::vector<std::string> paths;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(Wide((base + "\\*").c_str()).c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = ToUtf8(entry.cFileName);
            if (name == "." || name == "..")
                continue;
            paths.push_back(base + "/" + name);
            if (paths.back().size() >= kPathBytes) {
                FindClose(search);
                // Set after FindClose, which could otherwise replace it.
                SetLastError(ERROR_FILENAME_EXCED_RANGE);
                return 0;
            }
        } while (FindNextFileW(search, &entry));
        // Kept before FindClose can overwrite it; ERROR_NO_MORE_FILES is the normal end, anything
        // else means an incomplete list.
        const DWORD end = GetLastError();
        FindClose(search);
        if (end != ERROR_NO_MORE_FILES) {
            SetLastError(end);
            return 0;
        }
    }
    // The folder comes last because it has to be emptied first. A failure here returns at once and
    // leaves the entries already scheduled in place.
    for (const std::string& path : paths) {
        if (!MoveFileExW(Wide(path.c_str()).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            return 0;
    }
    return MoveFileExW(Wide(folder).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// Looks at one volume after another and stops at the first fixed one with NTFS; a volume that
// cannot be queried counts as no match.
int NTFSVolumeExists()
{
    wchar_t volume[1024];
    const HANDLE search = FindFirstVolumeW(volume, 1023);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int found = 0;
    do {
        wchar_t fileSystem[MAX_PATH + 1];
        // The order matters: fileSystem has no content until GetVolumeInformationW has succeeded.
        found = GetDriveTypeW(volume) == DRIVE_FIXED &&
                GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1) &&
                wcscmp(fileSystem, L"NTFS") == 0;
    } while (!found && FindNextVolumeW(search, volume, 1023));
    FindVolumeClose(search);
    return found;
}

int PostProcessCloseMessage(const char* programFileName, int viaCommand)
{
    bool listed = false;
    const std::vector<DWORD> processes = ProcessesOf(Wide(programFileName), listed);
    if (!listed || processes.empty())
        return 0;
    return CloseProcessWindows(processes, viaCommand != 0, kInstallerCloseBounds);
}

// A failed snapshot gives an empty list and so 0. A process that cannot be opened is skipped, and
// the rest are still tried.
int KillProcess(const char* programFileName)
{
    const std::wstring wanted = Wide(programFileName);
    bool listed = false;
    int terminated = 0;
    for (DWORD processId : ProcessesOf(wanted, listed)) {
        const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
        if (!process)
            continue;
        // The handle names one process for good: if it is still that
        // program now, it is the process the snapshot listed or another
        // copy, never an unrelated process given the same number.
        if (SameProgram(GetProcessName(processId).c_str(), wanted) && TerminateProcess(process, 0xFFFFFFFF)) {
            // Set before the wait, whose outcome does not count: a process that outlasts it is
            // still reported as killed.
            terminated = 1;
            WaitForSingleObject(process, kKillWait);
        }
        CloseHandle(process);
    }
    return terminated;
}
