/*
 * Routes fatal signals to one replaceable filter and acts on its verdict: resume, exit with code
 * 1, or die of the signal. RunGuarded shares a per-thread jump target with the handler, which
 * takes that way out before it considers the filter, so a filter can try a risky step and carry
 * on.
 */
#include "platform/crash/exception_filter.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};

std::atomic<TopLevelExceptionFilter> currentFilter{nullptr};
thread_local sigjmp_buf* guardJump = nullptr;

void RestoreDefault(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void* context)
{
    if (sigjmp_buf* jump = guardJump) {
        // Cleared before the jump, so a further fault does not jump to a frame already left.
        guardJump = nullptr;
        siglongjmp(*jump, 1);
    }
    EXCEPTION_POINTERS exception{signalNumber, info ? info->si_code : 0, info ? info->si_addr : nullptr, context};
    const TopLevelExceptionFilter filter = currentFilter.load();
    const long verdict = filter ? filter(&exception) : EXCEPTION_CONTINUE_SEARCH;
    if (verdict == EXCEPTION_CONTINUE_EXECUTION)
        return;
    if (verdict == EXCEPTION_EXECUTE_HANDLER)
        _exit(1);
    // Returning re-runs the faulting instruction (or abort re-raises), now
    // with the default action.
    RestoreDefault(signalNumber);
    // A code of 0 or less marks a signal sent by a process or thread, which no faulting
    // instruction would repeat on return, so it is raised again.
    if (info && info->si_code <= 0)
        raise(signalNumber);
}

void InstallAlternateStack()
{
    static char stack[256 * 1024];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    sigaltstack(&alternate, nullptr);
}

} // namespace

TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter)
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        InstallAlternateStack();
        struct sigaction action {};
        action.sa_sigaction = OnFatalSignal;
        // NODEFER: a fault inside the filter must reach RunGuarded's jump.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (int signalNumber : fatalSignals)
            sigaction(signalNumber, &action, nullptr);
    }
    return currentFilter.exchange(filter);
}

bool RunGuarded(void (*step)(void* context), void* context)
{
    sigjmp_buf jump;
    sigjmp_buf* const outer = guardJump;
    // The second argument saves the signal mask for the jump to restore. A jump abandons the
    // frames of step without running destructors, so step must not rely on them. Restoring outer
    // lets guarded steps nest.
    if (sigsetjmp(jump, 1) != 0) {
        guardJump = outer;
        return false;
    }
    guardJump = &jump;
    step(context);
    guardJump = outer;
    return true;
}
