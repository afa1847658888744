/*
 * Records a failing process with system calls and fixed buffers instead of the heap.
 * PrepareCrashPath runs ahead of the crash and leaves a plain struct that CreateCrashFile and
 * AppendToFileLocked later use without translating anything. SuspendOtherThreads and
 * MiniDumpWriteDump share one walk over /proc/self/task, the first to park the threads, the second
 * to list them. The dump is a fixed header followed by tagged sections, written to a descriptor
 * the caller opens and closes.
 */
#include "platform/crash/crash_primitives.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/descriptor_io.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// A real-time signal nothing else in the process uses.
int ParkSignal()
{
    return SIGRTMIN + 3;
}

// size counts the bytes that follow and leaves out these eight, so a reader can skip a kind it
// does not know.
bool WriteSectionHeader(int file, std::uint32_t kind, std::uint32_t size)
{
    const std::uint32_t header[2] = {kind, size};
    return WriteAll(file, header, sizeof header);
}

// Reads a whole small /proc file into buffer; returns the length.
size_t ReadProcFile(const char* path, char* buffer, size_t capacity)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    size_t total = 0;
    // One read of a /proc file may return less than asked, so this loops until the end, an error
    // or a full buffer. Longer text is cut at capacity, and no terminator is added.
    while (total < capacity) {
        const ssize_t got = read(file, buffer + total, capacity - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<size_t>(got);
    }
    close(file);
    return total;
}

void Park(int)
{
    for (;;)
        pause();
}

// The record layout of the raw getdents call, used because opendir would allocate. length covers
// the whole record with its name and padding, so the walk advances by it and not by sizeof.
struct LinuxDirent {
    unsigned long inode;
    long offset;
    unsigned short length;
    char name[1];
};

// Calls visit(tid) for every thread of the process but the caller.
template <typename Visit>
bool ForEachOtherThread(Visit visit)
{
    const int directory = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return false;
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    alignas(8) char buffer[4096];
    for (;;) {
        const long got = syscall(SYS_getdents, directory, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (long offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const LinuxDirent*>(buffer + offset);
            // The names "." and ".." have no leading digit and leave tid at 0, which the test
            // below skips; "372" builds up as 3, 37, 372.
            pid_t tid = 0;
            for (const char* c = entry->name; *c >= '0' && *c <= '9'; ++c)
                tid = tid * 10 + (*c - '0');
            if (tid > 0 && tid != self)
                visit(tid);
            offset += entry->length;
        }
    }
    close(directory);
    return true;
}

std::uintptr_t StackPointer(const EXCEPTION_POINTERS* exception)
{
#if defined(__x86_64__)
    const auto* context = static_cast<const ucontext_t*>(exception->context);
    // Without a context the answer is 0, and the dump then holds no stack bytes.
    return context ? static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP]) : 0;
#elif defined(__aarch64__)
    const auto* context = static_cast<const ucontext_t*>(exception->context);
    return context ? static_cast<std::uintptr_t>(context->uc_mcontext.sp) : 0;
#else
    return reinterpret_cast<std::uintptr_t>(&exception);
#endif
}

} // namespace

CrashPath PrepareCrashPath(const std::wstring& windowsPath)
{
    CrashPath path{};
    std::string posix;
    // The size test leaves room for the terminator: 4095 bytes fit, 4096 do not. Otherwise valid
    // stays false, which later calls check before opening anything.
    if (ToPosixPath(windowsPath, posix) && posix.size() < sizeof path.posix) {
        std::memcpy(path.posix, posix.c_str(), posix.size() + 1);
        path.valid = true;
    }
    return path;
}

bool IsDebuggerPresent()
{
    char status[4096];
    // One byte is held back for the terminator; an unreadable file gives length 0, an empty text
    // and so the answer false.
    const size_t length = ReadProcFile("/proc/self/status", status, sizeof status - 1);
    status[length] = '\0';
    const char* tracer = std::strstr(status, "TracerPid:");
    if (!tracer)
        return false;
    // Steps over the ten characters of the label, then the blanks. A pid has no leading zero, so a
    // value of 0 gives false and 812 gives true.
    for (tracer += 10; *tracer == ' ' || *tracer == '\t'; ++tracer) {
    }
    return *tracer >= '1' && *tracer <= '9';
}

bool SuspendOtherThreads()
{
    struct sigaction action {};
    action.sa_handler = Park;
    // With every signal blocked during the handler, a parked thread cannot be drawn into running
    // another one.
    sigfillset(&action.sa_mask);
    if (sigaction(ParkSignal(), &action, nullptr) != 0)
        return false;
    const pid_t process = getpid();
    return ForEachOtherThread([&](pid_t tid) { syscall(SYS_tgkill, process, tid, ParkSignal()); });
}

int CreateCrashFile(const CrashPath& path, DWORD* error)
{
    if (!path.valid) {
        *error = ERROR_PATH_NOT_FOUND;
        return -1;
    }
    // O_NOFOLLOW makes the open fail if the last path component is a symbolic link. As O_CREAT is
    // set, ENOENT points to a missing folder, hence the path error below.
    const int file = open(path.posix, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        *error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
    return file;
}

void CloseCrashFile(int file)
{
    close(file);
}

bool MiniDumpWriteDump(int file, int dumpType, const EXCEPTION_POINTERS* exception, DWORD* error)
{
    // The fields are ordered so that no padding arises: faultAddress falls on offset 24 and the
    // whole takes 40 bytes. Reordering them changes the file format.
    struct {
        char magic[8];
        std::uint32_t formatVersion;
        std::int32_t dumpType;
        std::int32_t signalNumber;
        std::int32_t signalCode;
        std::uint64_t faultAddress;
        std::int32_t processId;
        std::int32_t threadId;
    } header{};
    std::memcpy(header.magic, kCrashDumpMagic, sizeof kCrashDumpMagic);
    header.formatVersion = 1;
    header.dumpType = dumpType;
    header.signalNumber = exception->signalNumber;
    header.signalCode = exception->signalCode;
    header.faultAddress = reinterpret_cast<std::uintptr_t>(exception->faultAddress);
    header.processId = getpid();
    header.threadId = static_cast<std::int32_t>(syscall(SYS_gettid));
    bool written = WriteAll(file, &header, sizeof header);

    if (exception->context) {
        const auto* context = static_cast<const ucontext_t*>(exception->context);
        written = written && WriteSectionHeader(file, kCrashDumpRegisters, sizeof context->uc_mcontext) &&
                  WriteAll(file, &context->uc_mcontext, sizeof context->uc_mcontext);
    }

    // This buffer and the two below are static because they would not fit on a signal stack of 256
    // KiB. They are shared, so only one dump may be written at a time.
    static char maps[256 * 1024];
    const size_t mapsLength = ReadProcFile("/proc/self/maps", maps, sizeof maps);
    written = written && WriteSectionHeader(file, kCrashDumpMemoryMap, static_cast<std::uint32_t>(mapsLength)) &&
              WriteAll(file, maps, mapsLength);

    static std::int32_t threads[4096];
    size_t threadCount = 0;
    ForEachOtherThread([&](pid_t tid) {
        if (threadCount < sizeof threads / sizeof threads[0])
            threads[threadCount++] = tid;
    });
    written = written &&
              WriteSectionHeader(file, kCrashDumpThreads, static_cast<std::uint32_t>(threadCount * sizeof threads[0])) &&
              WriteAll(file, threads, threadCount * sizeof threads[0]);

    // The stack is copied through process_vm_readv, which reports unmapped
    // memory as an error instead of faulting again.
    static char stack[1024 * 1024];
    // The full-memory flag raises the limit from 16 chunks of 4096 bytes to 256, the size of the
    // buffer.
    const size_t wanted = (dumpType & 0x2) ? sizeof stack : 64 * 1024;
    const std::uintptr_t stackPointer = StackPointer(exception);
    size_t copied = 0;
    for (size_t page = 0; page < wanted && stackPointer; page += 4096) {
        struct iovec local = {stack + page, 4096};
        struct iovec remote = {reinterpret_cast<void*>(stackPointer + page), 4096};
        // A chunk that cannot be read whole ends the copy, normally past the top of the stack, so
        // copied is always a multiple of 4096.
        if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != 4096)
            break;
        copied = page + 4096;
    }
    const std::uint64_t stackAddress = stackPointer;
    // The section size includes the eight address bytes: 16 chunks give 8 + 65536 = 65544.
    written = written &&
              WriteSectionHeader(file, kCrashDumpStack, static_cast<std::uint32_t>(sizeof stackAddress + copied)) &&
              WriteAll(file, &stackAddress, sizeof stackAddress) && WriteAll(file, stack, copied);
    if (!written)
        *error = ErrorFromErrno(errno);
    return written;
}

void AppendToFileLocked(const CrashPath& path, const char* bytes, size_t length)
{
    if (!path.valid)
        return;
    const int file = open(path.posix, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return;
    // The range starts at the current end of the file and covers the bytes about to be added.
    // Zeroing the struct matters, since F_OFD_SETLK demands an l_pid of 0. Closing the descriptor
    // drops the lock.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_END;
    lock.l_len = static_cast<off_t>(length);
    bool locked = false;
    for (int attempt = 0; attempt < 100 && !locked; ++attempt) {
        locked = fcntl(file, F_OFD_SETLK, &lock) == 0;
        if (!locked) {
            const struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    WriteAll(file, bytes, length);
    fdatasync(file);
    close(file);
}

void ShowServiceNotification(const char* text, const char* caption)
{
    WriteAll(STDERR_FILENO, caption, std::strlen(caption));
    WriteAll(STDERR_FILENO, ": ", 2);
    WriteAll(STDERR_FILENO, text, std::strlen(text));
    WriteAll(STDERR_FILENO, "\n", 1);
}

std::uint64_t GetSystemFileTimeSignalSafe()
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // FILETIME counts 100 ns steps from 1601, and 11644473600 seconds lie between that and 1970.
    // One second and 250 ns after the 1970 epoch gives 11644473601 * 10000000 + 2.
    return (static_cast<std::uint64_t>(now.tv_sec) + 11644473600ULL) * 10000000ULL + now.tv_nsec / 100;
}

void BlockThreadForever()
{
    for (;;)
        pause();
}

void TerminateCurrentProcess(int exitCode)
{
    _exit(exitCode);
}
