#include "platform/process/control_signals.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>

namespace {

sigset_t ControlSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void BlockControlSignals()
{
    const sigset_t set = ControlSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ControlSignalWaiter::ControlSignalWaiter(std::function<void(ControlSignal)> onSignal)
    : onSignal(std::move(onSignal)), thread(&ControlSignalWaiter::Wait, this)
{
}

ControlSignalWaiter::~ControlSignalWaiter()
{
    // The waiting thread is woken by a signal of its own; the flag, written
    // first, tells it that this one ends it.
    ending = true;
    pthread_kill(thread.native_handle(), SIGHUP);
    thread.join();
}

void ControlSignalWaiter::Wait()
{
    const sigset_t set = ControlSignalSet();
    for (;;) {
        siginfo_t info;
        const int number = sigwaitinfo(&set, &info);
        if (ending)
            return;
        if (number < 0)
            continue; // EINTR
        if (number == SIGINT)
            onSignal(ControlSignal::Interrupt);
        else if (number == SIGTERM)
            onSignal(ControlSignal::Terminate);
        else
            onSignal(ControlSignal::HangUp);
    }
}
