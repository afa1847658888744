// The control signals of a process: SIGINT, SIGTERM and SIGHUP, through
// which a terminal or the service manager asks the program to stop. They
// stand in for the console control events and the service manager's stop
// control (console_control.h, platform/services/service_dispatcher.h).
//
// Nothing runs in a signal handler: the signals are blocked in every
// thread (BlockControlSignals before any thread starts, so that each
// thread inherits the mask) and taken on one thread of their own with
// sigwaitinfo (ControlSignalWaiter), which hands them on as plain calls.
//
// Thread-safety: BlockControlSignals on the start-up thread only; a waiter
// is created and destroyed by one thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

enum class ControlSignal {
    Interrupt, // SIGINT: Ctrl+C at the terminal
    Terminate, // SIGTERM: the service manager's stop, or a shutdown
    HangUp,    // SIGHUP: the terminal has gone
};

// Blocks the control signals in the calling thread.
// REQUIRES: no other thread has been started yet.
void BlockControlSignals();

// Takes the control signals on a thread of its own and calls onSignal with
// each, on that thread, until the waiter is destroyed.
// REQUIRES: BlockControlSignals has run.
class ControlSignalWaiter {
public:
    explicit ControlSignalWaiter(std::function<void(ControlSignal)> onSignal);
    // Ends the thread (a call under way finishes first) and waits for it.
    ~ControlSignalWaiter();
    ControlSignalWaiter(const ControlSignalWaiter&) = delete;
    ControlSignalWaiter& operator=(const ControlSignalWaiter&) = delete;

private:
    void Wait();

    const std::function<void(ControlSignal)> onSignal;
    std::atomic<bool> ending{false}; // set before the waking signal is sent
    std::thread thread;
};
