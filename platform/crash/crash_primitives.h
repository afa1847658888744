// Async-signal-safe pieces for the code that handles a crash: they allocate
// nothing and take no lock, so they work on a thread that faulted anywhere.
// Paths are translated ahead of time (PrepareCrashPath), when it is safe.
#pragma once

#include "platform/base/win_types.h"
#include "platform/crash/exception_filter.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A dump (MiniDumpWriteDump) opens with this magic and its header; then
// come sections, each a (kind, size) pair of 32-bit numbers and its bytes.
constexpr char kCrashDumpMagic[8] = {'C', 'R', 'S', 'H', 'D', 'M', 'P', '1'};
constexpr std::uint32_t kCrashDumpRegisters = 1; // the faulting thread's mcontext_t
constexpr std::uint32_t kCrashDumpMemoryMap = 2; // /proc/self/maps
constexpr std::uint32_t kCrashDumpThreads = 3;   // the other threads' ids
constexpr std::uint32_t kCrashDumpStack = 4;     // the stack's address, then its bytes

struct CrashPath {
    char posix[4096];
    bool valid;
};

// Translates a Windows-form path for later use in a crash; not signal-safe.
CrashPath PrepareCrashPath(const std::wstring& windowsPath);

// True while a debugger (a tracer) is attached to the process.
bool IsDebuggerPresent();

// Stops every other thread of the process for good; false if the thread
// list cannot be read.
bool SuspendOtherThreads();

// Creates (anew) the dump file for writing; -1 and *error on failure.
int CreateCrashFile(const CrashPath& path, DWORD* error);
void CloseCrashFile(int file);

// Writes this system's dump of the faulting thread: signal, registers,
// memory map, thread list and the stack near the fault (more of it for a
// dumpType with MiniDumpWithFullMemory, 0x2). false and *error on failure.
bool MiniDumpWriteDump(int file, int dumpType, const EXCEPTION_POINTERS* exception, DWORD* error);

// Appends bytes at the end of the file at path, under a byte-range lock when
// one can be had within a second (a thread stopped mid-line may hold it).
void AppendToFileLocked(const CrashPath& path, const char* bytes, size_t length);

// Shows text with caption to the user; a service has no desktop here, so
// it goes to the standard error stream.
void ShowServiceNotification(const char* text, const char* caption);

// FILETIME now, from the realtime clock.
std::uint64_t GetSystemFileTimeSignalSafe();

// Parks the calling thread until the process ends.
[[noreturn]] void BlockThreadForever();

// Ends the process at once with exitCode.
[[noreturn]] void TerminateCurrentProcess(int exitCode);
