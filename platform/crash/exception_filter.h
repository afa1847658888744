// Fatal signals as unhandled exceptions.
//
// SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGSYS reach the installed
// filter on the faulting thread (on an alternate stack for the thread that
// installed it, so a stack overflow there is caught too). The filter must
// be async-signal-safe: no allocation, no locks, no buffered I/O.
#pragma once

constexpr long EXCEPTION_CONTINUE_SEARCH = 0;    // default action: the process dies of the signal
constexpr long EXCEPTION_EXECUTE_HANDLER = 1;    // end the process quietly (exit code 1)
constexpr long EXCEPTION_CONTINUE_EXECUTION = -1; // resume the faulting thread

struct EXCEPTION_POINTERS {
    int signalNumber;
    int signalCode;
    void* faultAddress;
    void* context; // the ucontext_t of the signal
};

using TopLevelExceptionFilter = long (*)(EXCEPTION_POINTERS* exception);

// Installs filter for the fatal signals; returns the previous one.
TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter);

// Runs step; a fatal signal inside it (on this thread) ends the step and
// gives false instead of reaching the filter again. Async-signal-safe; the
// stand-in for a guarded block around one step of a filter.
bool RunGuarded(void (*step)(void* context), void* context);
