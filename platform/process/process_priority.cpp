/*
 * Lowers the processor and disk priority of this process by walking /proc/self/task and setting
 * each thread found there through SetThreadPriority. One thread's failure does not stop the walk;
 * the first error is kept and reported at the end.
 */
#include "platform/process/process_priority.h"

#include "platform/base/last_error.h"
#include "platform/security/privileges.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kBelowNormalNice = 10;
// linux/ioprio.h: the best-effort class, its lowest level, per thread.
constexpr int kIoPrioClassShift = 13;
constexpr int kIoPrioClassBestEffort = 2;
constexpr int kIoPrioLowestLevel = 7;
constexpr int kIoPrioWhoProcess = 1;

bool SetThreadPriority(pid_t thread)
{
    if (setpriority(PRIO_PROCESS, id_t(thread), kBelowNormalNice) != 0)
        return false;
    // The class sits above the 13 bits of the level: (2 << 13) | 7 = 16391.
    const int ioPriority = (kIoPrioClassBestEffort << kIoPrioClassShift) | kIoPrioLowestLevel;
    return syscall(SYS_ioprio_set, kIoPrioWhoProcess, thread, ioPriority) == 0;
}

} // namespace

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass)
{
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (priorityClass != BELOW_NORMAL_PRIORITY_CLASS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DIR* tasks = opendir("/proc/self/task");
    // Without the task list only the calling thread can be lowered.
    if (!tasks)
        return SetThreadPriority(pid_t(syscall(SYS_gettid))) ? TRUE : FailWithErrno();
    int firstError = 0;
    while (const dirent* entry = readdir(tasks)) {
        // atoi turns "." and ".." into 0, which the check below drops; as a thread id, 0 would
        // mean the calling thread.
        const pid_t thread = pid_t(std::atoi(entry->d_name));
        // A thread that ended meanwhile needs nothing.
        if (thread > 0 && !SetThreadPriority(thread) && errno != ESRCH && firstError == 0)
            firstError = errno;
    }
    closedir(tasks);
    if (firstError != 0) {
        SetLastError(ErrorFromErrno(firstError));
        return FALSE;
    }
    return TRUE;
}
